#pragma once
#include <string>

#include "engine/core/scene_manager.h"

namespace player {

// The first scene "Launch": the object "Launch" with the launch sequence, kept
// across scene loads.
void registerStartupScenes(engine::SceneManager& scenes);

// Shows a crash report left by the previous run, then moves it aside
// ("crash_report.prev.txt") so that it is shown once.
void reportPreviousCrash(const std::string& persistentFolder);

}  // namespace player
