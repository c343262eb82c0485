#pragma once
// The scene "RenderDemo": lit coloured cubes turning on a ground plane under
// a directional light, water in front mirroring them (blurred planar
// reflection), height fog thickening towards the water, a lightning bolt
// between two posts, FXAA and a light blur on the main view, seen by the main
// camera with a vignette, and the
// player's `--render-demo FILE` run that renders it on the GPU for a number
// of frames on the virtual clock and writes the screen as a PNG file.
#include <string>

namespace engine {
class SceneManager;
}

namespace player {

// Which effects the scene carries (the benchmark times them one by one).
struct RenderDemoEffects {
  bool reflection = true;  // off: the water's surface without its reflection
  float reflectionScale = 0.3f;
  bool reflectionBlur = true;
  bool features = true;  // FXAA and blur on the main view
  bool fog = true;
  bool lightning = true;
};

void registerRenderDemoScene(engine::SceneManager& scenes,
                             const RenderDemoEffects& effects = RenderDemoEffects{});

// Exit code: 0 written, 2 when the file cannot be written (or no GPU driver).
int runRenderDemo(const std::string& pngPath, int width, int height, long frames);

}  // namespace player
