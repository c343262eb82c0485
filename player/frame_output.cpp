/*
 * Makes one frame picture and builds the window presenter and the screenshot writer on it,
 * whichever the options ask for. With neither, start succeeds having made nothing, and finish does
 * nothing.
 */
#include "player/frame_output.h"

namespace player {

bool FrameOutput::start(engine::Engine& engine, const Options& options,
                        std::function<std::string()> visibleDialog, std::string& error) {
  if (!wanted(options)) return true;
  // Made before the presenter and the screenshots, as both are constructed from it.
  frames_ = std::make_unique<FrameImage>(engine);
  if (options.window) {
    const auto& app = engine.application();
    auto window =
        engine::Window::open("Kestrel player", app.screenWidth(), app.screenHeight(), error);
    if (!window) {
      error = "--window: " + error;
      return false;
    }
    window_ = std::make_unique<WindowPresenter>(engine, *frames_, std::move(window));
  }
  if (!options.screenshotDir.empty()) {
    screenshots_ = std::make_unique<Screenshots>(engine, *frames_, options.screenshotDir,
                                                 std::move(visibleDialog));
    if (!screenshots_->prepare(error)) return false;
  }
  return true;
}

void FrameOutput::finish() {
  if (screenshots_) screenshots_->writeExit();
}

}  // namespace player
