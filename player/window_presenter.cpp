/*
 * Connects a window to the frame loop: the end-of-frame hook shows the current image and collects
 * mouse events in pending_, and the early hook of the next frame passes them to the event system
 * in the order they arrived.
 */
#include "player/window_presenter.h"

#include "engine/core/log.h"
#include "engine/ui/event_system.h"

namespace player {

WindowPresenter::WindowPresenter(engine::Engine& engine, FrameImage& frames,
                                 std::unique_ptr<engine::Window> window)
    : engine_(engine), frames_(frames), window_(std::move(window)) {
  earlyHook_ = engine_.addFrameHook(engine::FramePhase::Early, [this] { deliverPointer(); });
  endHook_ = engine_.addFrameHook(engine::FramePhase::EndOfFrame, [this] { presentFrame(); });
}

WindowPresenter::~WindowPresenter() {
  engine_.removeFrameHook(earlyHook_);
  engine_.removeFrameHook(endHook_);
}

void WindowPresenter::deliverPointer() {
  auto& events = engine_.service<engine::ui::EventSystem>();
  for (auto& e : pending_) {
    if (e.down)
      events.pointerDown(e.screenPoint);
    else
      events.pointerUp(e.screenPoint);
  }
  pending_.clear();
}

void WindowPresenter::presentFrame() {
  window_->show(frames_.current());
  // Queued rather than delivered here, so the UI receives taps at the start of a frame.
  for (auto& e : window_->poll()) pending_.push_back(e);
  // closed_ limits the log line and the quit request to one.
  if (window_->closeRequested() && !closed_) {
    closed_ = true;
    engine::Log::writeLine("[player] the window was closed");
    engine_.requestQuit();
  }
}

}  // namespace player
