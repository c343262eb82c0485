#pragma once
#include <atomic>
// Terminal presenter of the update scene's UI (the hierarchy under
// "UIRoot/FpsCanvas/ResConnectInfo", see player/update_scene_ui.h).
//
// After every frame it compares what is visible with the frame before: a
// dialog that appears is printed with its title, content and OK label; the
// download/unpacking view and the progress bar are one status line, redrawn
// in place on a terminal and printed as a plain line on each change
// otherwise. A line on standard input (Enter) clicks the visible dialog's OK
// through the event system, at the button's centre, exactly as a tap would.
//
// Non-interactive use: autoOk confirms up to that many dialogs once each has
// been visible for autoOkDelay seconds; a trace file gets one line per change
// of what is visible (format in docs/ui-trace.md).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace engine {
class Engine;
class Transform;
}  // namespace engine

namespace player {

struct PresenterOptions {
  int autoOk = 0;
  double autoOkDelay = 0.5;  // seconds of real time
  std::string tracePath;
  bool readInput = true;
  bool terminal = false;  // stdout is a terminal: redraw the status line in place
  bool print = true;      // write to standard output at all
};

class UpdateUIPresenter {
 public:
  UpdateUIPresenter(engine::Engine& engine, PresenterOptions options);
  ~UpdateUIPresenter();
  UpdateUIPresenter(const UpdateUIPresenter&) = delete;
  UpdateUIPresenter& operator=(const UpdateUIPresenter&) = delete;

  // False if the trace file could not be opened (error() says why).
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Clicks the OK of the visible dialog; false if no dialog is visible.
  bool clickVisibleOk();
  // The path of the visible dialog under the dialog root, or "".
  std::string visibleDialog() const;
  int autoConfirmed() const { return autoConfirmed_; }

  // Frame steps (called from frame hooks; public for tests).
  void beforeFrame();
  void afterFrame();

 private:
  struct Watched {
    std::string path;  // under the dialog root
    std::vector<std::string> texts;
    bool dialog = false;
  };
  engine::Transform* dialogRoot() const;
  void trace(const std::string& kind, const std::string& path, const std::string* text = nullptr);
  void out(const std::string& line);
  void endStatus();
  void drawDialog(engine::Transform* node, const Watched& w);
  void drawStatus(const std::string& line);

  engine::Engine& engine_;
  PresenterOptions options_;
  std::string error_;
  std::FILE* traceFile_ = nullptr;
  int earlyHook_ = 0, endHook_ = 0;
  std::vector<Watched> watched_;
  std::map<std::string, bool> shown_;         // node path -> visible last frame
  std::map<std::string, std::string> texts_;  // text path -> text while visible
  std::string statusLine_;
  std::atomic<bool> statusOpen_{false};  // an in-place line is on the terminal
  std::string dialogShown_;              // the dialog visible last frame
  double dialogSince_ = 0;
  bool dialogConfirmed_ = false;
  int autoConfirmed_ = 0;
  int pendingPresses_ = 0;
  bool dialogPressed_ = false;  // a press already went to the visible dialog
};

}  // namespace player
