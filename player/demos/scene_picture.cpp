/*
 * Runs one scene in an engine that lives only inside the try block, so the hooks and the read-back
 * happen while the scene still exists, and an exception from start-up, loading, a frame or a hook
 * is logged and becomes exit code 2.
 */
#include "player/demos/scene_picture.h"

#include <exception>

#include "engine/core/log.h"
#include "engine/render/bitmap.h"
#include "engine/render/pipeline.h"
#include "engine/core/scene_manager.h"
#include "player/demos/gpu_engine.h"

namespace player {

int runScenePicture(engine::EngineOptions options, const std::string& scene,
                    const std::function<void(engine::SceneManager&)>& registerScene,
                    const std::string& pngPath, int width, int height, long frames,
                    const std::string& label, const ScenePictureHooks& hooks) {
  options.virtualClock = true;
  try {
    engine::Engine e(gpuEngineOptions(width, height, options));
    registerScene(e.scenes());
    e.scenes().loadSceneImmediately(scene);
    engine::RunLimits limits;
    limits.maxFrames = frames;
    limits.until = hooks.until;
    long ran = e.run(limits);
    // Returns before the picture is read, so a failed hook leaves no new PNG. Nothing is logged
    // here; the hook has to report its own reason.
    if (hooks.afterRun && !hooks.afterRun()) return 2;
    engine::Bitmap screen = hooks.readScreen
                                ? hooks.readScreen()
                                : engine::RenderPipeline::current().screen()->readPixels();
    if (!engine::writePng(pngPath, screen)) return 2;
    engine::Log::writeLine("[player] " + label + ": " + std::to_string(ran) + " frames, " +
                           std::to_string(width) + "x" + std::to_string(height) + " written to " +
                           pngPath);
    return 0;
  } catch (const std::exception& ex) {
    engine::Log::error(label + ": " + ex.what());
    return 2;
  }
}

}  // namespace player
