#pragma once
// What the player does with its drawn frames, as the options ask: shows them
// in a window (--window, player/window_presenter.h) and keeps screenshots
// (--screenshot DIR, player/screenshots.h). Needs rendering on when either is
// asked for (`wanted`).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "player/frame_image.h"
#include "player/options.h"
#include "player/screenshots.h"
#include "player/window_presenter.h"

namespace player {

class FrameOutput {
 public:
  static bool wanted(const Options& options) {
    return options.window || !options.screenshotDir.empty();
  }
  // Opens the window and the screenshot folder. False, with `error`, when the window cannot be
  // opened (no display) or the folder cannot be made.
  bool start(engine::Engine& engine, const Options& options,
             std::function<std::string()> visibleDialog, std::string& error);
  // The run has ended: the exit screenshot.
  void finish();
  // The screenshots asked for that could not be written (file names); none without
  // --screenshot.
  std::vector<std::string> unwrittenPictures() const {
    return screenshots_ ? screenshots_->unwritten() : std::vector<std::string>{};
  }
  bool windowClosed() const { return window_ && window_->closed(); }

 private:
  std::unique_ptr<FrameImage> frames_;
  std::unique_ptr<WindowPresenter> window_;
  std::unique_ptr<Screenshots> screenshots_;
};

}  // namespace player
