#include "player/scenes.h"

#include <filesystem>

#include "engine/desktop_platform.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/native_library.h"
#include "engine/platform_settings.h"
#include "engine/prefs.h"
#include "player/startup_scenes.h"

namespace player {

int run(const Options& options) {
  if (!options.logFile.empty() && !engine::Log::setFile(options.logFile)) {
    engine::Log::error("cannot open log file " + options.logFile);
    return 2;
  }
  // The app's native plugins, with their platform-side classes, are there from the start.
  engine::NativeLibrary::preloadAll();
  engine::EngineOptions eo;
  eo.virtualClock = false;
  eo.unthrottled = options.unthrottled;
  if (!options.deviceProfile.empty()) {
    std::string error;
    if (!engine::DeviceProfile::load(options.deviceProfile, eo.device, error)) {
      engine::Log::error(error);
      return 2;
    }
  }
  engine::Engine e(eo);
  auto& app = e.application();
  std::error_code ec;
  std::filesystem::create_directories(options.persistentFolder, ec);
  app.setPersistentDataPath(std::filesystem::absolute(options.persistentFolder).string());
  app.setStreamingAssetsPath(std::filesystem::absolute(options.packagedFolder).string());
  app.setDataPath(std::filesystem::absolute(options.packagedFolder).string());
  std::string error;
  if (!app.loadManifest(error)) engine::Log::warning(error + "; using the built-in version");
  app.onRequest = [](const engine::PlatformRequest& r) {
    engine::Log::writeLine("[platform] " + r.kind + (r.argument.empty() ? "" : " " + r.argument));
  };

  engine::registerDesktopJavaClasses(app.device());
  engine::Prefs::open(app.persistentDataPath() + "/prefs.sqlite");
  e.addLifecycleListener([](engine::LifecycleEvent event) {
    if (event != engine::LifecycleEvent::Resume) engine::Prefs::save();
  });

  reportPreviousCrash(app.persistentDataPath());
  registerStartupScenes(e.scenes());
  e.scenes().loadSceneImmediately("Launch");

  engine::RunLimits limits;
  limits.maxFrames = options.frames;
  limits.maxSeconds = options.seconds;
  long frames = e.run(limits);
  engine::Log::info("player stopped after " + std::to_string(frames) + " frames");
  engine::Log::info("[settings] " + engine::platformSettings().describe());
  engine::Prefs::close();  // saves
  return 0;
}

}  // namespace player
