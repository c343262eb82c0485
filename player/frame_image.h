#pragma once
// The picture of each frame as the player shows it in its window and saves it
// as screenshots: the screen cleared to black, what the cameras drew on it,
// and the canvases over that (engine/ui/frame_capture.h). Needs rendering on
// (EngineOptions::render); canvas drawing stays on for the engine's life.
#include "engine/core/engine.h"
#include "engine/render/bitmap.h"

namespace player {

class FrameImage {
 public:
  explicit FrameImage(engine::Engine& engine);
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // The current frame's picture (rows top first, opaque), read from the GPU at most once per
  // frame: ask after the render phase. Empty, with an error line, without a GPU driver.
  const engine::Bitmap& current();

 private:
  engine::Engine& engine_;
  long readFrame_ = -1;
  engine::Bitmap image_;
};

}  // namespace player
