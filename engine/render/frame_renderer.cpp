#include "engine/render/frame_renderer.h"

#include "engine/core/engine.h"
#include "engine/render/pipeline.h"

namespace engine::render {

namespace {

bool rendersCameras(const FrameLoop& frameLoop) {
  for (auto& system : frameLoop.systems)
    if (system.type == typeid(loop::PostLateUpdate))
      for (auto& sub : system.subSystems)
        if (sub.type == typeid(Cameras)) return true;
  return false;
}

void installInto(Engine& engine) {
  install(engine);
}

}  // namespace

bool install(Engine& engine) {
  if (!engine.options().render) return false;
  if (rendersCameras(engine.frameLoop())) return true;
  Engine* owner = &engine;
  return engine.addPhaseSystem(
      typeid(loop::PostLateUpdate),
      {typeid(Cameras), [owner] { owner->service<RenderPipeline>().render(); }, {}});
}

}  // namespace engine::render

// Named by the build as a symbol every program needs (a linker "undefined"
// option on the engine), so that this file, and the registration it makes
// while the program starts, is linked even where nothing else calls into it.
extern "C" const bool engineRenderInstalled =
    (engine::Engine::registerInstaller(&engine::render::installInto), true);
