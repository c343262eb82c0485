// How each of the player's scripted demos ends: its own last line and exit code, never the
// start-up's "GameMain ran", since no game logic runs in a demo.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "ui/player_run.h"

namespace {

namespace fs = std::filesystem;

// One run of the player: name labels the trace and the run's own folder, args is the command line,
// and lastLine is text that must appear in the output.
struct DemoEnding {
  const char* name;
  const char* args;
  int exitCode;
  const char* lastLine;
};

// A demo that reaches its end exits with 0, and one stopped by its time or frame limit exits with
// 12. The generous 30 second limits leave the first kind room to finish, while 1.5 seconds or 5
// frames cut the others short.
TEST(PlayerDemoEnding, EachDemoSaysHowItEndedWithItsOwnCode) {
  if (!fs::exists(uitest::playerPath())) GTEST_SKIP() << "player not built";
  const DemoEnding cases[] = {
      {"ui_to_end", "--ui-demo --auto-ok 2 --auto-ok-delay 0.1 --unthrottled --seconds 30", 0,
       "frames: the UI demo ran to its end"},
      // Nobody presses Enter: the first dialog waits until the limit.
      {"ui_cut_short", "--ui-demo --unthrottled --seconds 1.5", 12,
       "frames: time or frame limit reached before the UI demo ended"},
      {"callbacks_to_end", "--callbacks-demo --unthrottled --seconds 30", 0,
       "frames: the callbacks demo ran to its end"},
      {"widget_to_end", "--widget-demo --unthrottled --seconds 30", 0,
       "frames: the widget demo ran to its end"},
      {"widget_cut_short", "--widget-demo --unthrottled --frames 5", 12,
       "frames: time or frame limit reached before the widget demo ended"},
  };
  for (const DemoEnding& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    int status =
        uitest::runPlayer(uitest::runFolder(std::string("demo_ending_") + c.name), c.args, out);
    // The status is in the form wait returns, so the exit code can be read only after a normal
    // exit; a player killed by a signal stops the test here.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << out;
    EXPECT_NE(out.find(c.lastLine), std::string::npos) << out;
    EXPECT_EQ(out.find("GameMain ran"), std::string::npos) << out;
  }
}

// The greeting must come before the first dialog's frame, or the user would face a waiting dialog
// without knowing which key to press.
TEST(PlayerDemoEnding, UIDemoSaysUpFrontThatItWaitsForEnter) {
  if (!fs::exists(uitest::playerPath())) GTEST_SKIP() << "player not built";
  std::string out;
  uitest::runPlayer(uitest::runFolder("demo_ending_greeting"),
                    "--ui-demo --unthrottled --seconds 1", out);
  const size_t greeting = out.find("[ui-demo] a scripted update with two dialogs: press Enter");
  ASSERT_NE(greeting, std::string::npos) << out;
  EXPECT_LT(greeting, out.find("+---- "));
}

}  // namespace
