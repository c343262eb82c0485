/*
 * Mirrors the update dialogs and progress views to standard output and a trace file, driven by two
 * frame hooks. At the end of a frame, afterFrame compares the watched nodes with shown_ and
 * texts_, reports the differences and records the visible dialog in dialogShown_. At the start of
 * the next frame, beforeFrame uses that record to decide whether a queued press or the automatic
 * confirmation clicks OK. Dialogs and the status line share the terminal, so statusOpen_ tells
 * whether a newline is owed before other output.
 */
#include "player/ui_presenter.h"

#include "engine/platform/console.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace player {

namespace {

const char* kRootPath = "UIRoot/FpsCanvas/ResConnectInfo";

// Keeps a trace record on one line with its tab-separated fields intact: a text holding a line
// break is written with a backslash and n. The backslash itself is doubled so that the result can
// be reversed.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

bool visibleNode(engine::Transform* t) {
  return t && t->gameObject()->activeInHierarchy();
}

std::string textAt(engine::Transform* node, const std::string& path) {
  engine::Transform* t = node ? node->find(path) : nullptr;
  auto* text = t ? t->gameObject()->getComponent<engine::ui::Text>() : nullptr;
  return text ? text->text() : "";
}

}  // namespace

UpdateUIPresenter::UpdateUIPresenter(engine::Engine& engine, PresenterOptions options)
    : engine_(engine), options_(std::move(options)) {
  if (!options_.tracePath.empty()) {
    // A failed open leaves traceFile_ null, which turns trace() into a no-op; the rest of the
    // presenter still works and ok() reports the failure.
    traceFile_ = std::fopen(options_.tracePath.c_str(), "w");
    if (!traceFile_) error_ = "cannot open the UI trace file " + options_.tracePath;
  }
  // The empty path stands for the dialog root itself. Being first, it is traced as shown before
  // the views inside it.
  watched_.push_back({"", {}, false});
  if (options_.print && options_.terminal)
    engine::Log::setBeforeConsoleLine([this] {
      // Log lines go below the in-place status line; it is drawn again on its next change.
      if (statusOpen_.exchange(false)) engine::Console::write("\n");
    });
  for (const char* d : {"content/CC/NetError", "content/CC/FixError", "content/CC/WriteError",
                        "content/CC/ResLoad", "content/CC/LowQuality", "content/CC/ForceUpdate"})
    watched_.push_back({d, {"Title", "Content", "OK/Text"}, true});
  watched_.push_back({"content/CB/Connecting", {"Text"}, false});
  watched_.push_back({"content/CB/Loading", {"TextProgress", "TextSize", "TextDesc"}, false});
  watched_.push_back({"content/CB/Progressing", {"Text"}, false});
  earlyHook_ = engine_.addFrameHook(engine::FramePhase::Early, [this] { beforeFrame(); });
  endHook_ = engine_.addFrameHook(engine::FramePhase::EndOfFrame, [this] { afterFrame(); });
}

UpdateUIPresenter::~UpdateUIPresenter() {
  engine::Log::setBeforeConsoleLine(nullptr);
  // Both hooks capture this, so they must be gone before the object is.
  engine_.removeFrameHook(earlyHook_);
  engine_.removeFrameHook(endHook_);
  endStatus();
  if (traceFile_) std::fclose(traceFile_);
}

engine::Transform* UpdateUIPresenter::dialogRoot() const {
  engine::GameObject* root = engine::GameObject::find("UIRoot");
  return root ? root->transform()->find("FpsCanvas/ResConnectInfo") : nullptr;
}

std::string UpdateUIPresenter::visibleDialog() const {
  engine::Transform* root = dialogRoot();
  if (!visibleNode(root)) return "";
  for (auto& w : watched_)
    if (w.dialog && visibleNode(root->find(w.path))) return w.path;
  return "";
}

bool UpdateUIPresenter::clickVisibleOk() {
  std::string dialog = visibleDialog();
  if (dialog.empty()) return false;
  auto* ok = dynamic_cast<engine::ui::RectTransform*>(dialogRoot()->find(dialog + "/OK"));
  if (!ok) return false;
  // Traced before the click, so the record precedes whatever the click handler causes.
  trace("click", dialog + "/OK");
  engine_.service<engine::ui::EventSystem>().click(engine::ui::rect_util::screenCenter(ok));
  return true;
}

void UpdateUIPresenter::beforeFrame() {
  if (options_.readInput) {
    for (auto& line : engine::Console::pollLines()) {
      (void)line;
      // Only the number of lines matters; their text is ignored.
      ++pendingPresses_;
    }
    // Typed presses with no dialog are dropped; piped ones wait for the next dialog.
    if (pendingPresses_ > 0 && !dialogShown_.empty() && !dialogPressed_) {
      --pendingPresses_;
      // At most one press goes to each dialog. With two piped lines, the first confirms the
      // current dialog and the second stays queued until afterFrame has seen a different one.
      dialogPressed_ = clickVisibleOk();
    } else if (pendingPresses_ > 0 && dialogShown_.empty() && engine::Console::stdinIsTerminal()) {
      pendingPresses_ = 0;
      out("(no dialog to confirm)");
    }
  }
  if (dialogShown_.empty()) return;
  // The limit applies to new dialogs only. With autoOk at 1, the first dialog raises
  // autoConfirmed_ to 1 but may still be clicked again, while a second dialog stops here.
  if (!dialogConfirmed_ && autoConfirmed_ >= options_.autoOk) return;
  double now = engine_.time().realtimeSinceStartup;
  if (now - dialogSince_ < options_.autoOkDelay) return;
  // A click the button ignored (its debounce) is tried again after the delay.
  if (!dialogConfirmed_) ++autoConfirmed_;
  dialogConfirmed_ = true;
  // Restarting the clock spaces repeated clicks by autoOkDelay.
  dialogSince_ = now;
  clickVisibleOk();
}

void UpdateUIPresenter::trace(const std::string& kind, const std::string& path,
                              const std::string* text) {
  if (!traceFile_) return;
  std::string line = std::to_string(engine_.time().frameCount) + "\t" + kind + "\t" + kRootPath;
  if (!path.empty()) line += "/" + path;
  if (text) line += "\t" + escape(*text);
  line += "\n";
  std::fputs(line.c_str(), traceFile_);
  // Flushed per record, so the file is current while the player is still running.
  std::fflush(traceFile_);
}

void UpdateUIPresenter::out(const std::string& line) {
  if (!options_.print) return;
  engine::Log::writeLine(line);  // ends an open status line first
}

void UpdateUIPresenter::endStatus() {
  // The atomic exchange lets one caller alone see true, so the log callback and this method cannot
  // both end the same line.
  if (statusOpen_.exchange(false) && options_.print) engine::Console::write("\n");
}

void UpdateUIPresenter::drawStatus(const std::string& line) {
  if (line == statusLine_) return;
  statusLine_ = line;
  if (!options_.print) return;
  if (options_.terminal) {
    // The carriage return goes back to the first column and the escape sequence erases to the end
    // of the line, so a shorter status leaves no remains of a longer one.
    engine::Console::write("\r\033[K" + line);
    statusOpen_ = true;
  } else {
    engine::Log::writeLine(line);
  }
}

void UpdateUIPresenter::drawDialog(engine::Transform* node, const Watched& w) {
  out("+---- " + textAt(node, "Title") + " ----");
  out("| " + textAt(node, "Content"));
  out("+ [ " + textAt(node, "OK/Text") + " ]" + (options_.readInput ? "  (press Enter)" : ""));
  (void)w;
  statusLine_.clear();  // the status view is drawn again below the dialog once it is gone
}

void UpdateUIPresenter::afterFrame() {
  engine::Transform* root = dialogRoot();
  bool rootVisible = visibleNode(root);
  struct Seen {
    const Watched* w;
    engine::Transform* node;
    bool visible;
  };
  std::vector<Seen> seen;
  for (auto& w : watched_) {
    // A missing root gives null nodes, which count as hidden, so destroying the hierarchy is
    // traced as hides.
    engine::Transform* node = root ? (w.path.empty() ? root : root->find(w.path)) : nullptr;
    seen.push_back({&w, node, rootVisible && visibleNode(node)});
  }
  // Hides first, so a trace reads as one view replacing another.
  for (auto& s : seen)
    if (!s.visible && shown_[s.w->path]) {
      shown_[s.w->path] = false;
      trace("hide", s.w->path);
      // Forgetting the texts makes them count as new, and be traced again, when the view returns.
      for (auto& t : s.w->texts) texts_.erase(s.w->path + "/" + t);
    }
  std::string dialog;
  bool dialogChanged = false;
  std::string status;
  for (auto& s : seen) {
    if (!s.visible) continue;
    const std::string& path = s.w->path;
    if (!shown_[path]) {
      shown_[path] = true;
      trace("show", path);
      if (s.w->dialog) dialogChanged = true;
    }
    for (auto& t : s.w->texts) {
      std::string full = path + "/" + t;
      engine::Transform* tn = s.node->find(t);
      auto it = texts_.find(full);
      if (!visibleNode(tn)) {
        // A label hidden inside a visible view is forgotten too, so it is reported afresh on its
        // return even with the same text.
        if (it != texts_.end()) texts_.erase(it);
        continue;
      }
      std::string value = textAt(s.node, t);
      if (it != texts_.end() && it->second == value) continue;
      texts_[full] = value;
      trace("text", full, &value);
      if (s.w->dialog) dialogChanged = true;
    }
    if (s.w->dialog) {
      dialog = path;
      if (dialogChanged) drawDialog(s.node, *s.w);
    } else if (path == "content/CB/Connecting") {
      status = textAt(s.node, "Text");
    } else if (path == "content/CB/Loading") {
      for (auto& t : s.w->texts) {
        // Reads the texts_ entries refreshed just above, which leaves out hidden labels. With
        // "40%", "2 MB" and an empty description the line becomes "[loading] 40%  2 MB".
        auto it = texts_.find(path + "/" + t);
        if (it != texts_.end() && !it->second.empty())
          status += (status.empty() ? "" : "  ") + it->second;
      }
      status = "[loading] " + status;
    } else if (path == "content/CB/Progressing") {
      status = "[progress] " + textAt(s.node, "Text");
    }
  }
  // A visible dialog holds the status back. Once it closes, the status is drawn even if unchanged,
  // because drawDialog cleared statusLine_.
  if (!status.empty() && dialog.empty()) {
    drawStatus(status);
  } else if (status.empty() && !statusLine_.empty()) {
    statusLine_.clear();
    endStatus();
  }
  // Compared by path, so a new text in the same dialog neither restarts the delay nor allows
  // another press.
  if (dialog != dialogShown_) {
    dialogShown_ = dialog;
    dialogSince_ = engine_.time().realtimeSinceStartup;
    dialogConfirmed_ = false;
    dialogPressed_ = false;
  }
}

}  // namespace player
