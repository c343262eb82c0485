#include "player/frame_image.h"

#include "engine/render/draw.h"
#include "engine/render/pipeline.h"
#include "engine/ui/canvas_painter.h"

namespace player {

FrameImage::FrameImage(engine::Engine& engine) : engine_(engine) {
  auto& pipeline = engine_.service<engine::RenderPipeline>();
  // A scene without cameras (the update scene) would otherwise show what the last frame left.
  beginToken_ = pipeline.beginContextRendering.add(
      [&pipeline](engine::RenderContext&, const std::vector<engine::Camera*>&) {
        engine::RenderTexturePtr previous = engine::currentRenderTarget();
        if (engine::setRenderTarget(pipeline.screen()))
          engine::clearRenderTarget(true, true, {0, 0, 0, 1});
        if (previous) engine::setRenderTarget(previous);
      });
  endToken_ = pipeline.endContextRendering.add(
      [&pipeline](engine::RenderContext&, const std::vector<engine::Camera*>&) {
        engine::ui::paintCanvases(pipeline.screen());
      });
}

FrameImage::~FrameImage() {
  if (auto* pipeline = engine_.findService<engine::RenderPipeline>()) {
    pipeline->beginContextRendering.remove(beginToken_);
    pipeline->endContextRendering.remove(endToken_);
  }
}

const engine::Bitmap& FrameImage::current() {
  long frame = engine_.time().frameCount;
  if (frame == readFrame_) return image_;
  readFrame_ = frame;
  image_ = engine_.service<engine::RenderPipeline>().screen()->readPixels();
  // A screen shows no alpha: drop what the transparent passes left in that channel.
  for (size_t i = 3; i < image_.pixels.size(); i += 4) image_.pixels[i] = 255;
  return image_;
}

}  // namespace player
