#include "player/scenes.h"

#include <filesystem>
#include <memory>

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
#include "player/demo_cdn.h"
#include "player/demos/batch_demo.h"
#include "player/demos/callbacks_demo.h"
#include "player/demos/render_demo.h"
#include "player/demos/terrain_demo.h"
#include "player/demos/ui_demo.h"
#include "player/demos/widget_demo.h"
#include "player/frame_output.h"
#include "player/frame_profile.h"
#include "player/launcher_scenes.h"
#include "player/layers.h"
#include "player/outcome.h"
#include "player/startup_scenes.h"
#include "player/ui_presenter.h"
#include "base/GlobalUtil.h"

namespace player {

namespace {

// A run that renders one scene on the GPU and writes it as a picture, in place of the app.
struct PictureRun {
  std::string Options::*pngPath;  // asked for when not empty
  int (*run)(const Options& options);
};

int batchPicture(const Options& o) {
  return runBatchDemo(o.batchDemo, o.renderWidth, o.renderHeight, o.frames > 0 ? o.frames : 30,
                      o.batchConstant);
}

int terrainPicture(const Options& o) {
  TerrainDemoOptions demo;
  demo.dataPath = o.terrainData;
  demo.pngPath = o.terrainDemo;
  demo.cachePath = o.terrainCache;
  demo.width = o.renderWidth;
  demo.height = o.renderHeight;
  if (o.frames > 0) demo.flightFrames = o.frames;
  return runTerrainDemo(demo);
}

int renderPicture(const Options& o) {
  return runRenderDemo(o.renderDemo, o.renderWidth, o.renderHeight, o.frames > 0 ? o.frames : 30);
}

int widgetPicture(const Options& o) {
  return runWidgetPicture(o.widgetPng, o.renderWidth, o.renderHeight, o.frames);
}

// The first one asked for runs.
const PictureRun kPictureRuns[] = {
    {&Options::batchDemo, batchPicture},
    {&Options::terrainDemo, terrainPicture},
    {&Options::renderDemo, renderPicture},
    {&Options::widgetPng, widgetPicture},
};

// The app's scenes; the demo scenes are there in every run, the app starts in one on request.
void (*const kSceneRegistrations[])(engine::SceneManager&) = {
    registerStartupScenes,   registerUIDemoScene,    registerCallbacksDemoScene,
    registerWidgetDemoScene, registerLauncherScenes,
};

// A demo scene the app starts in instead of "Launch"; the first one asked for wins.
struct DemoStart {
  bool Options::*wanted;
  const char* scene;
  const char* name;      // in the run's last line
  const char* greeting;  // what the user is in for, before the first frame; may be empty
};

const DemoStart kDemoStarts[] = {
    {&Options::uiDemo, "UIDemo", "the UI demo",
     "[ui-demo] a scripted update with two dialogs: press Enter to confirm each "
     "(or start with --auto-ok 2)"},
    {&Options::callbacksDemo, "CallbacksDemo", "the callbacks demo", ""},
    {&Options::widgetDemo, "WidgetDemo", "the widget demo", ""},
};

// A demo is no start-up: it ends well when its script ends (the script quits the app) and
// comes short when a time or frame limit stops it first, with the code of a start-up that a
// limit stopped.
constexpr int kDemoCutShort = 12;

int demoExitCode(engine::Engine& e) {
  return e.application().quitRequested() ? 0 : kDemoCutShort;
}

std::string demoEnding(const DemoStart& demo, int code) {
  return code == 0 ? std::string(demo.name) + " ran to its end"
                   : std::string("time or frame limit reached before ") + demo.name + " ended";
}

const DemoStart* demoStart(const Options& options) {
  for (const DemoStart& d : kDemoStarts)
    if (options.*d.wanted) return &d;
  return nullptr;
}

engine::EngineOptions engineOptions(const Options& options) {
  engine::EngineOptions eo;
  eo.virtualClock = false;
  eo.unthrottled = options.unthrottled;
  // Drawing costs GPU time every frame.
  eo.render = FrameOutput::wanted(options) || options.frameProfile > 0;
  return eo;
}

// The app's folders, the demo CDN when asked for, the manifest and the platform's answers.
// False (with an error line) when the run cannot go on.
bool setUpApp(engine::Engine& e, const Options& options, DemoCdn& demoCdn) {
  auto& app = e.application();
  std::error_code ec;
  std::filesystem::create_directories(options.persistentFolder, ec);
  app.setPersistentDataPath(std::filesystem::absolute(options.persistentFolder).string());
  std::string packaged = std::filesystem::absolute(options.packagedFolder).string();
  std::string error;
  if (!options.demoCdn.empty()) {
    if (!demoCdn.start(options.demoCdn, packaged, options.persistentFolder + ".run", error)) {
      engine::Log::error("demo CDN: " + error);
      return false;
    }
    for (auto& fault : options.cdnFaults)
      if (!demoCdn.server()->addFaults(fault, error)) {
        engine::Log::error("demo CDN fault '" + fault + "': " + error);
        return false;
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
  return true;
}

// Runs frames until the outcome is known, a limit is reached or the profile is done.
long runFrames(engine::Engine& e, const Options& options, OutcomeWatch& watch) {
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
  return e.run(limits);
}

int runApp(const Options& options) {
  // The app's native plugins, with their platform-side classes, are there from the start.
  if (!options.nativeFolder.empty()) engine::NativeLibrary::setSearchFolder(options.nativeFolder);
  engine::NativeLibrary::preloadAll();
  engine::EngineOptions eo = engineOptions(options);
  if (!options.deviceProfile.empty()) {
    std::string error;
    if (!engine::DeviceProfile::load(options.deviceProfile, eo.device, error)) {
      engine::Log::error(error);
      return 2;
    }
  }
  engine::Engine e(eo);
  DemoCdn demoCdn;
  if (!setUpApp(e, options, demoCdn)) return 2;

  reportPreviousCrash(e.application().persistentDataPath());
  registerLayers();
  for (auto registerScenes : kSceneRegistrations) registerScenes(e.scenes());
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
  std::string error;
  if (!output.start(
          e, options, [&presenter] { return presenter.visibleDialog(); }, error)) {
    engine::Log::error(error);
    return 2;
  }
  const DemoStart* demo = demoStart(options);
  if (demo && *demo->greeting && options.autoOk == 0) engine::Log::writeLine(demo->greeting);
  e.scenes().loadSceneImmediately(demo ? demo->scene : "Launch");

  OutcomeWatch watch(e, options.mainSeconds);
  long frames = runFrames(e, options, watch);
  output.finish();
  // A run its user closed ends well, whatever it was doing.
  const bool closed = output.windowClosed();
  int code = closed ? 0 : demo ? demoExitCode(e) : watch.exitCode();
  if (const auto unwritten = output.unwrittenPictures(); !unwritten.empty()) {
    std::string names;
    for (const auto& name : unwritten) names += (names.empty() ? "" : ", ") + name;
    engine::Log::error("[player] screenshots asked for and not written: " + names);
    // A run that failed otherwise keeps the code that says why.
    if (code == 0) code = OutcomeWatch::kScreenshotsNotWritten;
  }
  engine::Log::info("[settings] " + engine::platformSettings().describe());
  engine::Log::writeLine("[player] stopped after " + std::to_string(frames) + " frames: " +
                         (closed ? "the window was closed"
                          : demo ? demoEnding(*demo, code)
                                 : OutcomeWatch::describe(code)));
  engine::Prefs::close();  // saves
  // Deletions handed to the background (a released pack) end before the process does, so
  // nothing is left for the next start to clear.
  engine::BackgroundThreads::waitAll(30);
  return code;
}

}  // namespace

int run(const Options& options) {
  if (!options.logFile.empty() && !engine::Log::setFile(options.logFile)) {
    engine::Log::error("cannot open log file " + options.logFile);
    return 2;
  }
  for (const PictureRun& picture : kPictureRuns)
    if (!(options.*picture.pngPath).empty()) return picture.run(options);
  return runApp(options);
}

}  // namespace player
