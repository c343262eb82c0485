/*
 * Registers the scene that starts the game's launch code, and logs a crash report left by the
 * previous run before setting it aside.
 */
#include "player/startup_scenes.h"

#include <filesystem>

#include "engine/platform/crash_reporter.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "startup/Launch.h"
#include "startup/TaskRunnerMgr.h"

namespace player {

void registerStartupScenes(engine::SceneManager& scenes) {
  scenes.registerScene("Launch", [] {
    auto* go = engine::GameObject::create("Launch");
    go->addComponent<DontDestroyUtil>();
    go->addComponent<Launch>();
  });
}

void reportPreviousCrash(const std::string& persistentFolder) {
  auto report = engine::CrashReporterStartup::previousReport(persistentFolder);
  if (!report) return;
  std::string path = persistentFolder + "/" + engine::CrashReporterStartup::kReportName;
  std::string firstLine = report->substr(0, report->find('\n'));
  engine::Log::warning("crash report from the previous run: " + path + " (" + firstLine + ")");
  std::error_code ec;
  // Moved away so that the next start does not report the same crash again. A failed rename is
  // ignored through `ec` and does not stop the start.
  std::filesystem::rename(path, persistentFolder + "/crash_report.prev.txt", ec);
}

}  // namespace player
