// The player drawing what it shows: in a window on a private X server, where a
// click on a dialog's OK goes on and closing the window ends the run, and as
// screenshots of the dialogs, the main scene and the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/site.h"
#include "engine/render/bitmap.h"
#include "support/virtual_display.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string testName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A phone with the update scene's own proportions, small enough to draw quickly, on a mobile
// connection, so that each pack asks before it downloads.
void smallPhone(Site& site, int width, int height) {
  site.setDevice({{"reachability", "carrier"},
                  {"screenWidth", width},
                  {"screenHeight", height},
                  {"safeArea", {0, 0, width, height}}});
}

// The dialog the trace shows as visible now, or "".
std::string visibleDialog(const std::string& tracePath) {
  std::string visible;
  for (auto& r : parseTrace(readFile(tracePath))) {
    auto at = r.path.find("/content/CC/");
    if (at == std::string::npos || r.path.find('/', at + 12) != std::string::npos) continue;
    if (r.kind == "show") visible = r.path.substr(at + 12);
    if (r.kind == "hide" && visible == r.path.substr(at + 12)) visible.clear();
  }
  return visible;
}

// Runs the player with --window on `display` in the background; `act` is called every 50 ms
// with the player's window and the trace file until the player ends.
PlayerResult runInWindow(Site& site, VirtualDisplay& display, std::vector<std::string> args,
                         const std::function<void(unsigned long, const std::string&)>& act) {
  std::string trace = site.dir() + "/window-trace.txt";
  // Drawn runs are slower: room for a small, sanitised build.
  args.insert(args.end(), {"--window", "--ui-trace", trace, "--seconds", "30"});
  PlayerResult result;
  std::atomic<bool> done = false;
  std::thread player([&] {
    // Drawn frames at the app's own pace, on two rasteriser threads: CI machines are small.
    result = site.run(args, {{"DISPLAY", display.name()}, {"LP_NUM_THREADS", "2"}}, false);
    done = true;
  });
  unsigned long window = display.findWindow("Kestrel player", 20);
  while (window && !done) {
    act(window, trace);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  player.join();
  result.trace = parseTrace(readFile(trace));
  EXPECT_NE(window, 0u) << "no window appeared\n" << result.describe();
  return result;
}

// Where a dialog's OK sits in the window: the dialogs are laid out on a 1080 x 2340 canvas
// with the button 200 units below the centre.
int okY(int windowHeight) {
  return static_cast<int>(windowHeight * (1170.0 + 200) / 2340);
}

void clickOk(VirtualDisplay& display, unsigned long window) {
  int w = 0, h = 0;
  display.windowSize(window, w, h);
  display.click(window, w / 2, okY(h));
}

TEST(WindowE2E, AClickOnADialogsOkInTheWindowGoesOn) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  Site site(testName());
  smallPhone(site, 216, 468);
  auto lastClick = std::chrono::steady_clock::now();
  auto dialogSeen = lastClick;
  std::string seenDialog;
  int clicks = 0, blueButtons = 0;
  PlayerResult r = runInWindow(site, display, {}, [&](unsigned long window, const std::string& t) {
    // A press the button ignores (it guards against repeats) is made again a little later.
    auto now = std::chrono::steady_clock::now();
    const std::string dialog = visibleDialog(t);
    if (dialog.empty() || now - lastClick < std::chrono::milliseconds(500)) return;
    if (dialog != seenDialog) {
      seenDialog = dialog;
      dialogSeen = now;
    }
    // What the window shows there is the blue button (left of its label). The trace can run
    // ahead of the window by a frame or two: the press waits for the button to be shown,
    // and after two seconds is made anyway.
    int w = 0, h = 0;
    display.windowSize(window, w, h);
    XRgb button = display.pixel(window, w / 2 - w / 9, okY(h));
    const bool blue = button.b > button.r + 60;
    if (!blue && now - dialogSeen < std::chrono::seconds(2)) return;
    blueButtons += blue;
    clickOk(display, window);
    lastClick = now;
    ++clicks;
  });
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.dialogShows("ResLoad"), 2) << r.describe();
  EXPECT_GE(clicks, 2);
  EXPECT_GE(blueButtons, 2);
  EXPECT_TRUE(r.logHas("GameMain.Init: game logic version 4")) << r.log;
}

TEST(WindowE2E, ClosingTheWindowEndsTheRunCleanly) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  Site site(testName());
  smallPhone(site, 216, 468);
  bool closed = false;
  PlayerResult r = runInWindow(site, display, {}, [&](unsigned long window, const std::string& t) {
    if (closed || visibleDialog(t).empty()) return;
    display.close(window);
    closed = true;
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_NE(r.out.find("stopped after"), std::string::npos) << r.describe();
  EXPECT_NE(r.out.find("the window was closed"), std::string::npos) << r.describe();
}

TEST(WindowE2E, WithoutADisplayThePlayerSaysSoAndExits2) {
  Site site(testName());
  PlayerResult r = site.run({"--window"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.exitCode, 2) << r.describe();
  EXPECT_NE(r.err.find("--window: no display: DISPLAY is not set"), std::string::npos)
      << r.describe();
}

TEST(WindowE2E, ScreenshotsOfTheDialogsTheMainSceneAndTheExitAreWrittenAndDiffer) {
  Site site(testName());
  smallPhone(site, 108, 234);
  std::string shots = site.dir() + "/shots";
  PlayerResult r = site.run({"--screenshot", shots, "--auto-ok", "5", "--seconds", "30"},
                            {{"LP_NUM_THREADS", "2"}}, false);
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(shots)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 4u);
  const std::regex form(R"(\d\d-(dialog-[A-Za-z]+|main|exit)\.png)");
  for (auto& n : names) EXPECT_TRUE(std::regex_match(n, form)) << n;
  // Numbered in the order taken: the dialogs during the update, then the main scene, then the exit.
  EXPECT_TRUE(names[names.size() - 2].ends_with("-main.png")) << names[names.size() - 2];
  EXPECT_TRUE(names.back().ends_with("-exit.png")) << names.back();
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](auto& n) { return n.find("-dialog-ResLoad") != std::string::npos; }),
            2);
  std::vector<engine::Bitmap> pictures(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(engine::readPng(shots + "/" + names[i], pictures[i])) << names[i];
    EXPECT_FALSE(pictures[i].empty());
  }
  // Each picture shows something new: another dialog or other texts, then the main scene
  // that replaced the update scene.
  for (size_t i = 0; i + 2 < names.size(); ++i)
    EXPECT_NE(pictures[i].pixels, pictures[i + 1].pixels) << names[i] << " " << names[i + 1];
}

TEST(WindowE2E, ScreenshotsNeverWriteThroughALinkAndAPictureNotWrittenEndsTheRunWith14) {
  struct Case {
    const char* what;
    bool folderInTheWay;  // a folder under every exit picture's name: it cannot be written
    int exitCode;
  };
  for (const Case c : {Case{"links", false, 0}, Case{"folders", true, 14}}) {
    SCOPED_TRACE(c.what);
    Site site(testName() + "_" + c.what);
    smallPhone(site, 108, 234);
    const std::string shots = site.dir() + "/shots";
    const std::string victim = site.dir() + "/victim.txt";
    fs::create_directories(shots);
    writeFile(victim, "not a picture");
    // The numbers follow the dialogs seen: every number the main and exit pictures could get.
    for (int n = 1; n < 20; ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "%02d", n);
      fs::create_symlink(victim, shots + "/" + number + "-main.png");
      if (c.folderInTheWay)
        fs::create_directories(shots + "/" + number + "-exit.png/inner");
      else
        fs::create_symlink(victim, shots + "/" + number + "-exit.png");
    }
    PlayerResult r = site.run({"--screenshot", shots, "--auto-ok", "5", "--seconds", "30"},
                              {{"LP_NUM_THREADS", "2"}}, false);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
    EXPECT_TRUE(readFile(victim) == "not a picture") << "written through a link";
    int pictures = 0;
    for (auto& entry : fs::directory_iterator(shots)) {
      if (fs::symlink_status(entry.path()).type() != fs::file_type::regular) continue;
      engine::Bitmap picture;
      EXPECT_TRUE(engine::readPng(entry.path().string(), picture)) << entry.path();
      ++pictures;
    }
    // The dialogs, the main scene and, unless a folder is in its way, the exit.
    EXPECT_GE(pictures, c.folderInTheWay ? 3 : 4);
    if (c.folderInTheWay) {
      EXPECT_NE(r.err.find("screenshots asked for and not written: "), std::string::npos)
          << r.describe();
      EXPECT_NE(r.err.find("-exit.png"), std::string::npos) << r.describe();
      EXPECT_NE(r.out.find("a screenshot asked for could not be written"), std::string::npos)
          << r.describe();
    }
  }
}

}  // namespace
}  // namespace e2e
