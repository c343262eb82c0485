#pragma once
// Shows the player's frames in a desktop window (engine/window/window.h) and
// turns the mouse into taps: a left-button press and release in the window
// reach the UI event system as pointer down and up at the same place on the
// screen, at the start of the next frame, as the terminal presenter's Enter
// does, so a click on a dialog's button presses it. Closing the window asks
// the app to quit; the frame loop ends after that frame.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/window/window.h"
#include "player/frame_image.h"

namespace player {

class WindowPresenter {
 public:
  WindowPresenter(engine::Engine& engine, FrameImage& frames,
                  std::unique_ptr<engine::Window> window);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // True once the window was closed.
  bool closed() const { return closed_; }

 private:
  void deliverPointer();
  void presentFrame();

  engine::Engine& engine_;
  FrameImage& frames_;
  std::unique_ptr<engine::Window> window_;
  int earlyHook_ = 0, endHook_ = 0;
  std::vector<engine::PointerButtonEvent> pending_;
  bool closed_ = false;
};

}  // namespace player
