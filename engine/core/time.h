#pragma once
// Frame time, as the frame loop sees it.
//
// `time` is scaled game time since start-up, advanced by deltaTime each frame;
// `realtimeSinceStartup` is unscaled. With the virtual clock (tests) both
// advance by a fixed step per frame and no real time passes; with the real
// clock they follow a steady wall clock.
namespace engine {

struct Time {
  long frameCount = 0;              // frames begun so far (the first frame is 1)
  double deltaTime = 0;             // scaled seconds of the current frame
  double unscaledDeltaTime = 0;     // real seconds of the current frame
  double time = 0;                  // scaled seconds since start-up
  double realtimeSinceStartup = 0;  // unscaled seconds since start-up
  double timeScale = 1;
};

// The current engine's time (see engine/core/engine.h).
const Time& time();
void setTimeScale(double scale);

}  // namespace engine
