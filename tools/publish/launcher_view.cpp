/*
 * Runs the launcher's own configuration readers on given texts and returns whether each was
 * accepted and what was logged. Each reading adds the reader component to a temporary game object
 * and destroys it afterwards. The results live in global launcher state that all LauncherView
 * objects share, so readings must run one at a time and in a suitable order.
 */
#include "launcher_view.h"

#include "config/CDNMgr.h"
#include "config/PlatformSections.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "quality/QualityMgr.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

namespace publish {

namespace {

// Collects the lines the launcher logs while it reads, without showing them.
class QuietCapture {
 public:
  QuietCapture() { engine::Log::setConsoleEnabled(false); }
  // Turns the console on whatever its state was before, so captures must not be nested: the end of
  // an inner one would show the outer one's lines.
  ~QuietCapture() { engine::Log::setConsoleEnabled(true); }
  std::vector<std::string> texts() const { return capture_.texts(); }

 private:
  engine::LogCapture capture_;
};

}  // namespace

const char* resSectionOf(engine::PlatformKind platform) {
  return PlatformSections::ResSectionOf(platform);
}

LauncherView::LauncherView(engine::PlatformKind platform) {
  engine::EngineOptions options;
  options.device.platform = platform;
  QuietCapture quiet;
  engine_ = std::make_unique<engine::Engine>(options);
}

LauncherView::~LauncherView() {
  QuietCapture quiet;
  // Reset by hand while `quiet` is alive; as a plain member the engine would go after it, with the
  // console on again.
  engine_.reset();
}

LauncherReading LauncherView::readConfig(const std::string& text) {
  GlobalUtil::ResetForTests();
  LogUtil::ResetForTests();
  LauncherReading r;
  QuietCapture quiet;
  auto* go = engine::GameObject::create("publish_check");
  r.parsed = go->addComponent<CDNMgr>()->ParseConfig(text);
  engine::destroyImmediate(go);
  r.lines = quiet.texts();
  return r;
}

LauncherReading LauncherView::readRes(const std::string& text,
                                      std::vector<std::string>& baseServers,
                                      std::vector<std::map<int, std::string>>& zipServers) {
  GlobalUtil::ResetForTests();
  LauncherReading r;
  QuietCapture quiet;
  auto* go = engine::GameObject::create("publish_check");
  r.parsed = go->addComponent<CDNMgr>()->ParseResConfig(text);
  engine::destroyImmediate(go);
  r.lines = quiet.texts();
  baseServers = GlobalUtil::BaseZipServer();
  zipServers = GlobalUtil::ZipServer();
  return r;
}

LauncherReading LauncherView::readQuality(const std::string& text) {
  LogUtil::ResetForTests();
  // Both switches are set after the reset, so that the reader's messages can reach the capture.
  LogUtil::mLog = true;
  LogUtil::mLogError = true;
  LauncherReading r;
  QuietCapture quiet;
  auto* go = engine::GameObject::create("publish_check");
  go->addComponent<QualityMgr>()->LoadJson(text);
  engine::destroyImmediate(go);
  r.lines = quiet.texts();
  r.parsed = true;  // the quality reader never refuses a file; its log says what it missed
  return r;
}

// Answers from GlobalUtil's current state, so call it after readRes and before another readConfig
// or readRes resets that state.
std::vector<std::string> LauncherView::zipServerFor(int localVersion) {
  return GlobalUtil::GetZipServer(localVersion);
}

}  // namespace publish
