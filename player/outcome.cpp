/*
 * Watches a run of the app frame by frame and turns its end into an exit code. finished() is
 * called once after each frame, since it also counts the game's frames and starts the clock for
 * the quit. exitCode() reads the state left behind, and describe() puts a code into words.
 */
#include "player/outcome.h"

#include "engine/core/log.h"
#include "hotfix/HotfixMgr.h"
#include "base/GlobalUtil.h"

namespace player {

namespace {

bool openedStore(const engine::Application& app) {
  for (auto& r : app.requests())
    if (r.kind == "openURL") return true;
  return false;
}

}  // namespace

bool OutcomeWatch::finished() {
  HotfixMgr& hotfix = HotfixMgr::Instance();
  if (hotfix.LoadFailed()) return true;
  if (openedStore(engine_.application())) {
    storeOpened_ = true;  // the player must install the new app; nothing else runs
    return true;
  }
  if (!hotfix.GameMainStarted()) return false;
  double now = engine_.time().realtimeSinceStartup;
  // A negative value means not started yet, so this block runs once.
  if (mainStartedAt_ < 0) {
    mainStartedAt_ = now;
    // For measurements of the start-up path: where the hand-over happened.
    engine::Log::writeLine("[player] GameMain started in frame " +
                           std::to_string(engine_.time().frameCount) + " after " +
                           std::to_string(now) + " s");
  }
  ++gameFrames_;
  // Zero seconds means no quit. The result stays false here, because the quit request is what ends
  // the run.
  if (mainSeconds_ > 0 && now - mainStartedAt_ >= mainSeconds_ && !engine_.quitRequested())
    engine_.requestQuit();
  return false;
}

// The order matters: finished() itself requests a quit after GameMain has run its time, so testing
// quitRequested() first would report 10 for a good run.
int OutcomeWatch::exitCode() const {
  HotfixMgr& hotfix = HotfixMgr::Instance();
  if (hotfix.GameMainStarted()) return 0;
  if (hotfix.LoadFailed()) return 13;
  if (storeOpened_) return 11;
  if (engine_.quitRequested()) return 10;
  if (!GlobalUtil::ForceUpdateUrl().empty()) return 11;
  return 12;
}

std::string OutcomeWatch::describe(int code) {
  switch (code) {
    case 0:
      return "GameMain ran";
    case 10:
      return "the app quit from the update flow";
    case 11:
      return "stopped at the mandatory-update dialog";
    case 12:
      return "time limit reached before GameMain ran";
    case 13:
      return "the code modules could not be loaded";
    case kScreenshotsNotWritten:
      return "a screenshot asked for could not be written";
    default:
      return "exit code " + std::to_string(code);
  }
}

}  // namespace player
