// The desktop player: runs the launcher's scenes on the reference platform.
#include <cstdio>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "player/default_content.h"
#include "player/options.h"
#include "player/scenes.h"

// Read by LeakSanitizer in sanitizer builds, unused otherwise. Mesa's software rasteriser
// loses a block of its own when a reflection camera draws the batched terrain (every such
// run, in the driver's code alone); what the player itself allocates is still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n";
}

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
  if (!player::chooseDefaultContent(options, error)) {
    std::fprintf(stderr, "player: %s\n", error.c_str());
    return 2;
  }
  return player::run(options);
}
