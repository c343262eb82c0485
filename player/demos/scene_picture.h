#pragma once
// One scene rendered on the GPU for a number of frames on the virtual clock, its screen written
// as a PNG file: the run behind the player's picture demos.
#include <functional>
#include <string>

#include "engine/core/engine.h"
#include "engine/render/bitmap.h"

namespace player {

// Optional steps of a run: `until` ends it early once it answers true after a frame;
// `afterRun` runs before the screen is read, the scene still alive (false: the run failed);
// `readScreen` reads the picture in place of what the cameras drew (it throws when it cannot).
struct ScenePictureHooks {
  std::function<bool()> until;
  std::function<bool()> afterRun;
  std::function<engine::Bitmap()> readScreen;
};

// `options` gets the virtual clock, rendering and the screen size; `registerScene` registers
// `scene`, which is loaded and run for at most `frames` frames. `label` names the run in the
// log. Exit code: 0 written, 2 when the file cannot be written, a hook failed (or no GPU driver).
int runScenePicture(engine::EngineOptions options, const std::string& scene,
                    const std::function<void(engine::SceneManager&)>& registerScene,
                    const std::string& pngPath, int width, int height, long frames,
                    const std::string& label, const ScenePictureHooks& hooks = {});

}  // namespace player
