#pragma once
#include "player/options.h"

namespace player {

// Registers the player's scenes, loads the first one and runs the frame loop. Returns the exit
// code.
int run(const Options& options);

}  // namespace player
