#pragma once
// What a player started without --packaged runs: the build's own demo game, its packaged folder
// and its CDN tree served on loopback, as ./run.sh starts it. The source tree's packaged folder
// names a release root that nothing serves, so a bare start-up with it could only end at the
// network dialog.
#include <string>

#include "player/options.h"

namespace player {

// The folder the build writes the demo content to: "demo" beside the player's own folder.
std::string buildDemoFolder();

// Fills in the packaged folder (and the demo CDN) when the command line left them out. False,
// with `error` saying what is missing and how to get it, when a start-up run has no content.
bool chooseDefaultContent(Options& options, std::string& error);

}  // namespace player
