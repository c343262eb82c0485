/*
 * Draws the canvases into the pipeline's screen around each camera render and reads that screen
 * back as an opaque bitmap. CanvasDrawing is held as an engine service: creating it adds a
 * callback before the cameras and one after them. The capture functions check for a GPU device
 * first, then render or simply read what is there.
 */
#include "engine/ui/frame_capture.h"

#include <exception>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/pipeline.h"
#include "engine/ui/canvas_painter.h"

namespace engine::ui {

namespace {

// Hooks the canvases into the pipeline's renders while it lives.
class CanvasDrawing {
 public:
  explicit CanvasDrawing(Engine& engine) : pipeline_(engine.service<RenderPipeline>()) {
    begin_ =
        pipeline_.beginContextRendering.add([this](RenderContext&, const std::vector<Camera*>&) {
          // The clear switches the render target, so the one that was set before is put back for
          // whatever draws next.
          RenderTexturePtr previous = currentRenderTarget();
          if (setRenderTarget(pipeline_.screen())) clearRenderTarget(false, true, {0, 0, 0, 1});
          if (previous) setRenderTarget(previous);
        });
    end_ = pipeline_.endContextRendering.add(
        [this](RenderContext&, const std::vector<Camera*>&) { paintCanvases(pipeline_.screen()); });
  }
  // Both callbacks capture `this`, so they must be gone before the object is; the pipeline has to
  // outlive it for that.
  ~CanvasDrawing() {
    pipeline_.beginContextRendering.remove(begin_);
    pipeline_.endContextRendering.remove(end_);
  }
  CanvasDrawing(const CanvasDrawing&) = delete;
  CanvasDrawing& operator=(const CanvasDrawing&) = delete;

 private:
  RenderPipeline& pipeline_;
  int begin_ = 0, end_ = 0;
};

// Turns the exception of a failed device start into false plus its message.
bool gpuReady(std::string& error) {
  try {
    RenderDevice::get();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool readOpaque(const RenderTexturePtr& screen, Bitmap& out, std::string& error) {
  out = screen->readPixels();
  if (out.empty()) {
    error = "the screen has no pixels";
    return false;
  }
  // A screen shows no alpha: drop what the transparent passes left in that channel.
  for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return true;
}

}  // namespace

void enableCanvasDrawing() {
  Engine::current().service<CanvasDrawing>();
}

bool canvasDrawingEnabled() {
  return Engine::exists() && Engine::current().findService<CanvasDrawing>() != nullptr;
}

RenderTexturePtr renderFrame() {
  // The callbacks must be in place before render() for this frame to include the canvases.
  enableCanvasDrawing();
  auto& pipeline = RenderPipeline::current();
  pipeline.render();
  return pipeline.screen();
}

bool captureFrame(Bitmap& out, std::string& error) {
  // The && stops at the first failure, so nothing is rendered without a device and `error` keeps
  // that reason.
  return gpuReady(error) && readOpaque(renderFrame(), out, error);
}

bool readFrame(Bitmap& out, std::string& error) {
  return gpuReady(error) && readOpaque(RenderPipeline::current().screen(), out, error);
}

}  // namespace engine::ui
