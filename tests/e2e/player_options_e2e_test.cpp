// The player's command line: bad values stop it with exit code 2 and a line that names the
// option and what it needs, followed by the help text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string player() {
  return std::string(KL_BINARY_DIR) + "/player/player";
}

// One folder per test: the runs keep their output there, and tests run side by side.
std::string scratchFolder() {
  const std::string scratch = std::string(KL_BINARY_DIR) + "/e2e-player-options-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::create_directories(scratch);
  return scratch;
}

TEST(PlayerOptionsE2E, BadValuesNameTheOptionAndWhatItNeeds) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "player: unknown option --bogus"},
      {{"--packaged"}, "player: --packaged needs a value"},
      {{"--frames", "-1"}, "player: --frames needs a non-negative number, not '-1'"},
      {{"--seconds", "2s"}, "player: --seconds needs a non-negative number, not '2s'"},
      {{"--auto-ok", "1.5"}, "player: --auto-ok needs a non-negative whole number, not '1.5'"},
      {{"--auto-ok-delay", "x"}, "player: --auto-ok-delay needs a non-negative number, not 'x'"},
      {{"--render-size", "0x720"},
       "player: --render-size needs WIDTHxHEIGHT in whole pixels (1 to 16384), not '0x720'"},
      {{"--render-size", "640"},
       "player: --render-size needs WIDTHxHEIGHT in whole pixels (1 to 16384), not '640'"},
      {{"--batch-mode", "fast"}, "player: --batch-mode needs raw or constant, not 'fast'"},
      {{"--frame-profile", "0"},
       "player: --frame-profile needs a whole number of frames of at least 1, not '0'"},
      {{"--pause-at-frame", "2.5"},
       "player: --pause-at-frame needs a whole number of at least 1, not '2.5'"},
      {{"--main-seconds", "-3"}, "player: --main-seconds needs a non-negative number, not '-3'"},
      // The first bad option stops the reading, even after good ones.
      {{"--unthrottled", "--frames", "10", "--window", "--nope"}, "player: unknown option --nope"},
  };
  const std::string scratch = scratchFolder();
  for (const Case& c : cases) {
    std::vector<std::string> argv = {player()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = runProcess(argv, {}, scratch, 20);
    EXPECT_EQ(r.exitCode, 2) << c.firstLine;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    EXPECT_NE(r.err.find("\n\nusage: player [options]\n"), std::string::npos) << c.firstLine;
    EXPECT_EQ(r.out, "") << c.firstLine;
  }
}

TEST(PlayerOptionsE2E, HelpListsEveryOptionInOneColumnAndTheExitCodes) {
  for (const char* spelling : {"--help", "-h"}) {
    ProcessResult r = runProcess({player(), spelling}, {}, scratchFolder(), 20);
    ASSERT_EQ(r.exitCode, 0) << spelling;
    const std::string& text = r.out;
    EXPECT_EQ(text.rfind("usage: player [options]\n", 0), 0u);
    for (const char* line :
         {"  --packaged DIR      packaged folder (app manifest, resources)   [demo/packaged]\n",
          "  --unthrottled       do not hold the target frame rate\n",
          "  --render-demo FILE  render the scene RenderDemo on the GPU and write the screen to\n"
          "                      FILE as PNG (virtual clock, --frames frames, 30 by default;\n",
          "  --terrain-cache FILE  also write the demo's tile texture cache as a contact sheet\n",
          "  --allow-unsigned-code  load code packages without a valid signature",
          "  --help              this text\n"
          "exit codes: 0 the game's logic (GameMain) ran; 2 bad options;",
          "13 the code modules could not be loaded\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace e2e
