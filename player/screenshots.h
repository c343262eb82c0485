#pragma once
// Screenshots of a player run, as PNG files in one folder, numbered in the
// order they were taken and named after what they show:
//   NN-dialog-<Name>.png  a dialog of the update scene appeared (ResLoad, NetError, ...)
//   NN-main.png           the scene "Main" once its world is drawn: the first frame in which
//                         its terrain has the tiles around the focus (at most
//                         kMainWorldWaitSeconds into the scene, or at exit when the run
//                         ends before)
//   NN-exit.png           the last frame, taken by `writeExit` when the run ends
//   NN-<name>.png         the game's logic asked the platform for a screenshot "<name>.png"
// What changed is noticed before the frame is drawn and taken once it is,
// so a dialog that appears after the drawing is taken in the next frame.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "player/frame_image.h"

namespace player {

class Screenshots {
 public:
  // `visibleDialog` answers the path of the visible dialog ("content/CC/ResLoad"), or "".
  Screenshots(engine::Engine& engine, FrameImage& frames, std::string folder,
              std::function<std::string()> visibleDialog);
  ~Screenshots();
  Screenshots(const Screenshots&) = delete;
  Screenshots& operator=(const Screenshots&) = delete;

  // Creates the folder; false, with `error`, when it cannot.
  bool prepare(std::string& error);
  // A file that cannot be written is an error line; the run goes on.
  void writeExit();
  // The file names of the screenshots that could not be written, in order.
  const std::vector<std::string>& unwritten() const { return unwritten_; }

 private:
  void notice();
  void noticeGameRequests();
  void take();
  void write(const std::string& what);

  engine::Engine& engine_;
  FrameImage& frames_;
  std::string folder_;
  std::function<std::string()> visibleDialog_;
  int renderHook_ = 0, endHook_ = 0;
  std::string dialog_;  // the dialog seen last frame
  bool mainTaken_ = false;
  double mainSince_ = -1;  // real time at which "Main" was first seen
  static constexpr double kMainWorldWaitSeconds = 3;
  std::vector<std::string> due_;  // what to take once this frame is drawn
  size_t requestsSeen_ = 0;       // the application's platform requests looked at
  int count_ = 0;
  std::vector<std::string> unwritten_;
};

}  // namespace player
