#include "player/frame_image.h"

#include "engine/core/log.h"
#include "engine/ui/frame_capture.h"

namespace player {

FrameImage::FrameImage(engine::Engine& engine) : engine_(engine) {
  engine::ui::enableCanvasDrawing();
}

const engine::Bitmap& FrameImage::current() {
  long frame = engine_.time().frameCount;
  if (frame == readFrame_) return image_;
  readFrame_ = frame;
  std::string error;
  // The frame loop's render phase drew it already: read, never draw again.
  if (!engine::ui::readFrame(image_, error)) {
    image_ = {};
    engine::Log::error("frame picture: " + error);
  }
  return image_;
}

}  // namespace player
