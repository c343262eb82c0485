#pragma once
// The launcher's scenes on the desktop player: "Update" (the update
// controller over the dialog hierarchy) and "Main" (the hot-update host).
#include "engine/core/scene_manager.h"

namespace player {

void registerLauncherScenes(engine::SceneManager& scenes);

}  // namespace player
