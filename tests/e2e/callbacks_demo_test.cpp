// The player's callbacks demo: what the scripted scene's callbacks print.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The scripted run is fixed, so its printed lines can be compared whole and in order.
TEST(CallbacksDemoE2E, PrintsEveryRequestAndTheDecorationAfterEachQualityChange) {
  const std::string scratch = std::string(KL_BINARY_DIR) + "/e2e-callbacks-demo";
  // Persistent data left by an earlier run must not reach this one, so the directory is wiped
  // before the player gets it.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  ProcessResult r = runProcess({std::string(KL_BINARY_DIR) + "/player/player", "--callbacks-demo",
                                "--persistent", scratch + "/persistent"},
                               {}, scratch, 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<std::string> lines;
  std::istringstream out(r.out);
  int footsteps = 0;
  for (std::string line; std::getline(out, line);) {
    // Footsteps depend on timing, so they are counted and kept out of the exact comparison. Any
    // other "animator " line falls through to the filter below and fails that comparison.
    if (line == "animator sound footstep from Hero") {
      ++footsteps;
      continue;
    }
    // rfind with position 0 tests for a prefix. Lines of other kinds, such as general player
    // output, are dropped.
    if (line.rfind("region ", 0) == 0 || line.rfind("effect ", 0) == 0 ||
        line.rfind("quality ", 0) == 0 || line.rfind("animator ", 0) == 0 ||
        line == "callbacks demo finished")
      lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "region enter 12",
                       "region exit",
                       "region enter 7",
                       "region exit",
                       "region enter 0",  // "lake" is no number
                       "region exit",
                       "effect sound spark from Spark",
                       "effect sound spark from Spark",
                       "quality 2: decoration shown: high, mid, low",
                       "quality 0: decoration shown: low",
                       "quality 1: decoration shown: mid, low",
                       "callbacks demo finished",
                   }))
      << r.out;
  // About fifteen are due; ten leaves room for a slow machine.
  EXPECT_GE(footsteps, 10) << r.out;  // five a second for about three seconds
}

}  // namespace
}  // namespace e2e
