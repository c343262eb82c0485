#pragma once
// Where the showcase's frame time goes: once the game has run for a while, the
// player times frames with everything on, and prints the full frame beside
// what each part costs. The game logic (the update phases) and the UI (the
// canvas painting) are timed where they run; the terrain and the effects,
// drawn inside the cameras, by frames with the part switched off, taking turns
// with the full frames in short blocks (the median full frame less the median
// frame without it). These overlap: the reflection draws the terrain again, so
// switching the effects off saves some terrain too.
// Each frame ends when the GPU has finished it. Then it quits the app.
//
//   [profile] full frame     20.44 ms   (the median frame, everything on)
//   [profile] game logic      0.04 ms   (... the slowest frame 0.90 ms)
//   [profile] terrain         9.99 ms   (frame without it    10.45 ms)
//   ...
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "player/frame_image.h"

namespace player {

class FrameProfile {
 public:
  // At least `frames` timed frames a part; it starts `settle` frames after the game's logic
  // started. `drawFrames`: it draws the frame picture itself, as no window or screenshot does.
  FrameProfile(engine::Engine& engine, long frames, bool drawFrames, long settle = 60);
  ~FrameProfile();
  FrameProfile(const FrameProfile&) = delete;
  FrameProfile& operator=(const FrameProfile&) = delete;

  // After each frame, with the frames the game's logic has run; true once it is done.
  bool afterFrame(long gameFrames);

 private:
  struct Part {
    std::string name;
    std::function<void(bool on)> turn;  // empty for the whole frame
    std::vector<double> times;          // ms of each of its timed frames
    double ms = 0;                      // their median
  };
  void timeLogicPhases();
  void report();

  engine::Engine& engine_;
  std::unique_ptr<FrameImage> picture_;
  long frames_, settle_;
  std::vector<Part> parts_;  // parts_[0] is the whole frame, nothing off
  size_t run_ = 0;           // the part switched off in the current block
  long frameInBlock_ = 0;
  bool started_ = false, done_ = false;
  std::chrono::steady_clock::time_point last_, paintStart_;
  int paintStartToken_ = 0, paintEndToken_ = 0;
  double logicMs_ = 0, paintMs_ = 0;             // of the current frame
  std::vector<double> logicTimes_, paintTimes_;  // of the timed frames with everything on
};

}  // namespace player
