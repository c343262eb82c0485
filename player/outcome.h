#pragma once
// How a player run ends, as its exit code:
//   0  the game's logic ran ("GameMain" was started)
//   10 the app quit from the update flow (write error, repair, weak device)
//   11 the flow stopped at the mandatory-update dialog
//   12 the time or frame limit came before "GameMain" ran
//   13 the code modules could not be loaded
//   14 a screenshot asked for (--screenshot) could not be written, the run otherwise good
// A demo scene ends with 0 when its script ran to its end and 12 when a limit came first
// (player/scenes.cpp).
#include <string>

#include "engine/core/engine.h"

namespace player {

class OutcomeWatch {
 public:
  OutcomeWatch(engine::Engine& engine, double mainSeconds)
      : engine_(engine), mainSeconds_(mainSeconds) {}
  // Asked after every frame; true ends the loop. Quits the app once the game
  // has run its seconds, so that the game sees the quit.
  bool finished();
  int exitCode() const;
  static constexpr int kScreenshotsNotWritten = 14;
  // Frames run since "GameMain" started, counting the frame it started in; 0 before.
  long gameFrames() const { return gameFrames_; }
  static std::string describe(int code);

 private:
  engine::Engine& engine_;
  double mainSeconds_;
  double mainStartedAt_ = -1;
  long gameFrames_ = 0;
  bool storeOpened_ = false;
};

}  // namespace player
