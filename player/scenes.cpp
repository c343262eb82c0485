#include "player/scenes.h"

#include <filesystem>

#include "engine/desktop_platform.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace player {

namespace {

// Placeholder of the first scene until the launch sequence exists: it reports the frames it sees.
class FirstSceneProbe : public engine::Component {
 protected:
  void start() override { engine::Log::info("first scene started"); }
  void update() override {
    if (engine::time().frameCount % 30 == 0)
      engine::Log::info("frame " + std::to_string(engine::time().frameCount));
  }
};

}  // namespace

int run(const Options& options) {
  if (!options.logFile.empty() && !engine::Log::setFile(options.logFile)) {
    engine::Log::error("cannot open log file " + options.logFile);
    return 2;
  }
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

  e.scenes().registerScene("Launch", [] {
    auto* go = engine::GameObject::create("Launch");
    go->addComponent<FirstSceneProbe>();
  });
  e.scenes().loadSceneImmediately("Launch");

  engine::RunLimits limits;
  limits.maxFrames = options.frames;
  limits.maxSeconds = options.seconds;
  long frames = e.run(limits);
  engine::Log::info("player stopped after " + std::to_string(frames) + " frames");
  engine::Prefs::close();  // saves
  return 0;
}

}  // namespace player
