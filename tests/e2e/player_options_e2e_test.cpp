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

// KL_BINARY_DIR is fixed when the tests are compiled, so they start the player of their own build
// tree. The last test also uses this path as the source of its copy.
std::string player() {
  return std::string(KL_BINARY_DIR) + "/player/player";
}

// One folder per test: the runs keep their output there, and tests run side by side.
std::string scratchFolder() {
  // The running test's name makes the folder unique, for example
  // "e2e-player-options-BarePlayerRunsTheDemoOfItsBuild". Call this only from a test body: outside
  // one, current_test_info() returns null.
  const std::string scratch = std::string(KL_BINARY_DIR) + "/e2e-player-options-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // An existing folder is accepted and keeps its contents, so a test that needs a fresh subfolder
  // has to remove it first.
  fs::create_directories(scratch);
  return scratch;
}

TEST(PlayerOptionsE2E, BadValuesNameTheOptionAndWhatItNeeds) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  // The quoted value in each message is the argument right after the option, even when it starts
  // with a dash, as in '-1'. "0x720" has the right form but its width 0 is below 1, while "640"
  // has no height at all.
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
    // A run past 20 seconds is killed and leaves exitCode at -1, so a player that accepts a bad
    // value and starts running fails the check for 2.
    ProcessResult r = runProcess(argv, {}, scratch, 20);
    EXPECT_EQ(r.exitCode, 2) << c.firstLine;
    // Only the text before the first newline is compared, and it must match in full. If there is
    // no newline, find() gives npos and substr() returns the whole of the error output.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    // The first newline ends the message and the second makes the blank line that must stand
    // before the help.
    EXPECT_NE(r.err.find("\n\nusage: player [options]\n"), std::string::npos) << c.firstLine;
    // Here message and help both belong on standard error; the help asked for with --help is
    // expected on standard output instead.
    EXPECT_EQ(r.out, "") << c.firstLine;
  }
}

TEST(PlayerOptionsE2E, HelpListsEveryOptionInOneColumnAndTheExitCodes) {
  for (const char* spelling : {"--help", "-h"}) {
    ProcessResult r = runProcess({player(), spelling}, {}, scratchFolder(), 20);
    ASSERT_EQ(r.exitCode, 0) << spelling;
    const std::string& text = r.out;
    // With start position 0, rfind() can match only at the very beginning, so anything printed
    // before the usage line fails.
    EXPECT_EQ(text.rfind("usage: player [options]\n", 0), 0u);
    // The pieces are searched as substrings, so some stop in mid-line. Those spanning two lines
    // also fix the line break and indent: "  --render-demo FILE  " is 22 characters wide, and its
    // continuation starts after 22 spaces.
    for (const char* line :
         {"  --packaged DIR      packaged folder (app manifest, resources)   [the build's demo,\n",
          "  --unthrottled       do not hold the target frame rate\n",
          "  --render-demo FILE  render the scene RenderDemo on the GPU and write the screen to\n"
          "                      FILE as PNG (virtual clock, --frames frames, 30 by default;\n",
          "  --terrain-cache FILE  also write the demo's tile texture cache as a contact sheet\n",
          "  --allow-unsigned-code  load code packages without a valid signature",
          "  --help              this text\n"
          "exit codes: 0 the game's logic (GameMain) ran; 2 bad options;",
          "13 the code modules could not be loaded. A demo: 0 its script ran to its end, 12 the\n"
          "time or frame limit came first\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
  }
}

// Started with nothing but its folders, the player runs the build's demo game as ./run.sh does.
TEST(PlayerOptionsE2E, BarePlayerRunsTheDemoOfItsBuild) {
  const std::string scratch = scratchFolder();
  // The scratch folder outlives a run, so data the player stored here earlier would otherwise
  // carry over into this one.
  fs::remove_all(scratch + "/persistent");
  // The --seconds value of 90 lies below the 120 seconds after which runProcess kills the player.
  ProcessResult r = runProcess(
      {player(), "--persistent", scratch + "/persistent", "--auto-ok", "3", "--auto-ok-delay",
       "0.1", "--unthrottled", "--main-seconds", "1", "--seconds", "90"},
      {}, scratch, 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[player] no --packaged given: running the demo game of this build"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[player] stopped after"), std::string::npos);
  EXPECT_EQ(r.out.find("[1001]"), std::string::npos) << r.out;
}

// A player without demo content beside it says what it needs instead of trying a CDN.
TEST(PlayerOptionsE2E, BarePlayerWithoutDemoContentSaysWhatItNeeds) {
  const std::string scratch = scratchFolder();
  // The copy keeps the player/player layout of the build, but nothing else is put under "lone", so
  // there is no demo content beside it.
  const fs::path lone = fs::path(scratch) / "lone" / "player" / "player";
  // copy_file() without options fails when its target exists, so the copy of an earlier run must
  // go first. It does not create parent folders either, hence the next step.
  fs::remove_all(fs::path(scratch) / "lone");
  fs::create_directories(lone.parent_path());
  fs::copy_file(player(), lone);
  ProcessResult r =
      runProcess({lone.string(), "--persistent", scratch + "/persistent"}, {}, scratch, 20);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("player: no --packaged folder given and no demo content built in"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--packaged DIR"), std::string::npos);
  EXPECT_EQ(r.out.find("demo CDN serving"), std::string::npos);
}

}  // namespace
}  // namespace e2e
