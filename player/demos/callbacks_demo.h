#pragma once
// The scene "CallbacksDemo": a scripted scene for the sound and region
// callbacks and the detail levels. A character walks through the regions
// "12", "7" and "lake" with footstep events on its walk clip, an effect is
// switched on and off twice, and the quality choice goes 2, 0, 1 with the
// decoration re-applied each time. Each request the callbacks receive, and
// the decoration shown after each change, is printed as a line.
namespace engine {
class SceneManager;
}

namespace player {

void registerCallbacksDemoScene(engine::SceneManager& scenes);

}  // namespace player
