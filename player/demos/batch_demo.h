#pragma once
// The scene "BatchDemo": 100 x 100 cubes drawn through one batch group by an
// instanced batcher that culls them per view (the camera sees about half),
// and the player's `--batch-demo FILE` run that renders it on the GPU and
// writes the screen as a PNG file, logging each view's commands and visible
// instances. `--batch-mode constant` uses uniform windows instead of storage
// buffers.
#include <string>

namespace engine {
class SceneManager;
}

namespace player {

void registerBatchDemoScene(engine::SceneManager& scenes);

// Exit code: 0 written, 2 when the file cannot be written (or no GPU driver).
int runBatchDemo(const std::string& pngPath, int width, int height, long frames,
                 bool constantBuffers);

}  // namespace player
