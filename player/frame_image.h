#pragma once
// The picture of each frame as the player shows it in its window and saves it
// as screenshots: the screen cleared to black, what the cameras drew on it,
// and the canvases painted over that. Needs rendering on
// (EngineOptions::render); it hooks into the engine's render pipeline for as
// long as it lives.
#include "engine/engine.h"
#include "engine/render/bitmap.h"

namespace player {

class FrameImage {
 public:
  explicit FrameImage(engine::Engine& engine);
  ~FrameImage();
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // The current frame's picture (rows top first, opaque), read from the GPU at most once per
  // frame: ask after the render phase.
  const engine::Bitmap& current();

 private:
  engine::Engine& engine_;
  int beginToken_ = 0, endToken_ = 0;
  long readFrame_ = -1;
  engine::Bitmap image_;
};

}  // namespace player
