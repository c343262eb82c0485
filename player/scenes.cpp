#include "player/scenes.h"

#include <filesystem>

#include "engine/io/background.h"
#include "engine/platform/console.h"
#include "engine/platform/desktop_platform.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/platform/native_library.h"
#include "engine/platform/platform_settings.h"
#include "engine/io/prefs.h"
#include "hotfix/HotfixMgr.h"
#include "player/batch_demo.h"
#include "player/callbacks_demo.h"
#include "player/demo_cdn.h"
#include "player/frame_output.h"
#include "player/frame_profile.h"
#include "player/launcher_scenes.h"
#include "player/layers.h"
#include "player/outcome.h"
#include "player/render_demo.h"
#include "player/startup_scenes.h"
#include "player/terrain_demo.h"
#include "player/ui_demo.h"
#include "player/ui_presenter.h"
#include "player/widget_demo.h"
#include "startup/GlobalUtil.h"

namespace player {

int run(const Options& options) {
  if (!options.logFile.empty() && !engine::Log::setFile(options.logFile)) {
    engine::Log::error("cannot open log file " + options.logFile);
    return 2;
  }
  if (!options.batchDemo.empty())
    return runBatchDemo(options.batchDemo, options.renderWidth, options.renderHeight,
                        options.frames > 0 ? options.frames : 30, options.batchConstant);
  if (!options.terrainDemo.empty()) {
    TerrainDemoOptions demo;
    demo.dataPath = options.terrainData;
    demo.pngPath = options.terrainDemo;
    demo.cachePath = options.terrainCache;
    demo.width = options.renderWidth;
    demo.height = options.renderHeight;
    if (options.frames > 0) demo.flightFrames = options.frames;
    return runTerrainDemo(demo);
  }
  if (!options.renderDemo.empty())
    return runRenderDemo(options.renderDemo, options.renderWidth, options.renderHeight,
                         options.frames > 0 ? options.frames : 30);
  if (!options.widgetPng.empty())
    return runWidgetPicture(options.widgetPng, options.renderWidth, options.renderHeight,
                            options.frames);
  // The app's native plugins, with their platform-side classes, are there from the start.
  if (!options.nativeFolder.empty()) engine::NativeLibrary::setSearchFolder(options.nativeFolder);
  engine::NativeLibrary::preloadAll();
  engine::EngineOptions eo;
  eo.virtualClock = false;
  eo.unthrottled = options.unthrottled;
  // Drawing costs GPU time every frame.
  eo.render = FrameOutput::wanted(options) || options.frameProfile > 0;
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
  std::string packaged = std::filesystem::absolute(options.packagedFolder).string();
  std::string error;
  DemoCdn demoCdn;
  if (!options.demoCdn.empty()) {
    if (!demoCdn.start(options.demoCdn, packaged, options.persistentFolder + ".run", error)) {
      engine::Log::error("demo CDN: " + error);
      return 2;
    }
    for (auto& fault : options.cdnFaults)
      if (!demoCdn.server()->addFaults(fault, error)) {
        engine::Log::error("demo CDN fault '" + fault + "': " + error);
        return 2;
      }
    packaged = demoCdn.packagedFolder();
    engine::Log::writeLine("[player] demo CDN serving " + options.demoCdn + " at " +
                           demoCdn.address());
  }
  app.setStreamingAssetsPath(packaged);
  app.setDataPath(packaged);
  HotfixMgr::AllowUnsignedCode = options.allowUnsignedCode;
  GlobalUtil::DebugMode = options.debugMode;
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
  registerLayers();
  registerStartupScenes(e.scenes());
  registerUIDemoScene(e.scenes());
  registerCallbacksDemoScene(e.scenes());
  registerWidgetDemoScene(e.scenes());
  registerLauncherScenes(e.scenes());
  PresenterOptions po;
  po.autoOk = options.autoOk;
  po.autoOkDelay = options.autoOkDelay;
  po.tracePath = options.uiTrace;
  po.terminal = engine::Console::stdoutIsTerminal();
  UpdateUIPresenter presenter(e, po);
  if (!presenter.ok()) {
    engine::Log::error(presenter.error());
    return 2;
  }
  FrameOutput output;
  if (!output.start(
          e, options, [&presenter] { return presenter.visibleDialog(); }, error)) {
    engine::Log::error(error);
    return 2;
  }
  const bool demo = options.uiDemo || options.callbacksDemo || options.widgetDemo;
  e.scenes().loadSceneImmediately(options.uiDemo          ? "UIDemo"
                                  : options.callbacksDemo ? "CallbacksDemo"
                                  : options.widgetDemo    ? "WidgetDemo"
                                                          : "Launch");

  OutcomeWatch watch(e, options.mainSeconds);
  std::unique_ptr<FrameProfile> profile;
  if (options.frameProfile > 0)
    profile =
        std::make_unique<FrameProfile>(e, options.frameProfile, !FrameOutput::wanted(options));
  engine::RunLimits limits;
  limits.maxFrames = options.frames;
  limits.maxSeconds = options.seconds;
  limits.until = [&] {
    bool done = watch.finished();
    if (profile && profile->afterFrame(watch.gameFrames())) done = true;
    // A trip to the background and back, as the home button and a return to the app make it.
    if (options.pauseAtFrame > 0 && watch.gameFrames() == options.pauseAtFrame) {
      engine::Log::writeLine("[player] pause");
      e.setPaused(true);
    } else if (options.pauseAtFrame > 0 && watch.gameFrames() == options.pauseAtFrame + 1) {
      engine::Log::writeLine("[player] resume");
      e.setPaused(false);
    }
    return done;
  };
  long frames = e.run(limits);
  output.finish();
  // The demos are no start-up: they end well when they end; so does a run its user closed.
  const bool closed = output.windowClosed();
  int code = demo || closed ? 0 : watch.exitCode();
  engine::Log::info("[settings] " + engine::platformSettings().describe());
  engine::Log::writeLine("[player] stopped after " + std::to_string(frames) + " frames: " +
                         (closed ? "the window was closed" : OutcomeWatch::describe(code)));
  engine::Prefs::close();  // saves
  // Deletions handed to the background (a released pack) end before the process does, so
  // nothing is left for the next start to clear.
  engine::BackgroundThreads::waitAll(30);
  return code;
}

}  // namespace player
