// The desktop player: runs the launcher's scenes on the reference platform.
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "player/options.h"
#include "player/scenes.h"

int main(int argc, char** argv) {
  player::Options options;
  std::string error;
  if (!player::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "player: %s\n\n%s", error.c_str(), player::usage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(player::usage().c_str(), stdout);
    return 0;
  }
  return player::run(options);
}
