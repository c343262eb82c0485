#pragma once
// One scene rendered on the GPU for a number of frames on the virtual clock, its screen written
// as a PNG file: the run behind the player's picture demos.
#include <functional>
#include <string>

#include "engine/engine.h"

namespace player {

// `options` gets the virtual clock, rendering and the screen size; `registerScene` registers
// `scene`, which is loaded and run. `label` names the run in the log. Exit code: 0 written, 2
// when the file cannot be written (or no GPU driver).
int runScenePicture(engine::EngineOptions options, const std::string& scene,
                    const std::function<void(engine::SceneManager&)>& registerScene,
                    const std::string& pngPath, int width, int height, long frames,
                    const std::string& label);

}  // namespace player
