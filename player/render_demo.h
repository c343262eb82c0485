#pragma once
// The scene "RenderDemo": lit coloured cubes turning on a ground plane under
// a directional light, seen by the main camera with a vignette, and the
// player's `--render-demo FILE` run that renders it on the GPU for a number
// of frames on the virtual clock and writes the screen as a PNG file.
#include <string>

namespace engine {
class SceneManager;
}

namespace player {

void registerRenderDemoScene(engine::SceneManager& scenes);

// Exit code: 0 written, 2 when the file cannot be written (or no GPU driver).
int runRenderDemo(const std::string& pngPath, int width, int height, long frames);

}  // namespace player
