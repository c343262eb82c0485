/*
 * Runs the plugin manager inside a real engine, with a temporary folder standing as the packaged
 * assets. A test writes the pointer file, attaches the component, calls Init and runs frames until
 * the callback reports that the roots were read. Other tests replace the device language, the
 * recorded requests or the Java handlers and check what the manager passes on. The asset folder
 * must be set before the component is attached, which SetUp takes care of.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/platform/java_bridge.h"
#include "engine/core/log.h"
#include "sdk/AndroidInterface.h"
#include "sdk/PluginMgr.h"

namespace fs = std::filesystem;

namespace {

class PluginMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    // A space in the folder name checks that the address is encoded.
    packaged =
        fs::temp_directory_path() / ("kl plugin " + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // The process id and test name keep runs side by side apart; this clears what an earlier run
    // with the same id may have left.
    fs::remove_all(packaged);
    fs::create_directories(packaged);
    engine.application().setStreamingAssetsPath(packaged.string());
  }
  void TearDown() override { fs::remove_all(packaged); }

  void writePointer(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next frame runs. Earlier content is replaced, and binary mode keeps newlines as given.
    std::ofstream(packaged / "cdn_release.dis", std::ios::binary) << text;
  }
  PluginMgr* attach() {
    auto* go = engine::GameObject::create("Launch");
    return go->addComponent<PluginMgr>();
  }
  // Runs frames until the callback has been called (or a generous limit).
  void runUntil(const bool& flag, int maxFrames = 20) {
    // The flag is a reference so that the callback's change is seen between frames. Reaching the
    // limit is not reported, so callers must check the flag themselves.
    for (int i = 0; i < maxFrames && !flag; ++i) engine.runFrame();
  }

  engine::Engine engine;
  fs::path packaged;
};

}  // namespace

TEST_F(PluginMgrTest, SplitsRootsWithoutTrimming) {
  struct Case {
    std::string text;
    std::vector<std::string> roots;
  };
  // Each bar adds one root, so a trailing bar yields an empty last one and "||" yields three.
  // Spaces and newlines stay part of the root.
  const Case cases[] = {
      {"http://a/|http://b/", {"http://a/", "http://b/"}},
      {"http://a/|http://b/|", {"http://a/", "http://b/", ""}},
      {"http://a/", {"http://a/"}},
      {" http://a/ |\nhttp://b/\n", {" http://a/ ", "\nhttp://b/\n"}},
      {"||", {"", "", ""}},
  };
  for (const auto& c : cases) {
    writePointer(c.text);
    bool called = false;
    PluginMgr* mgr = attach();
    mgr->Init([&] { called = true; });
    runUntil(called);
    // The roots mean nothing before the callback, so the test stops here if it never came.
    ASSERT_TRUE(called) << c.text;
    EXPECT_EQ(mgr->GetCDNRes(), c.roots) << c.text;
  }
}

TEST_F(PluginMgrTest, InstanceAndAddressOfThePointer) {
  EXPECT_EQ(PluginMgr::Instance(), nullptr);
  PluginMgr* mgr = attach();
  EXPECT_EQ(PluginMgr::Instance(), mgr);
  // The address is already complete after attaching; neither Init nor a frame is needed.
  EXPECT_EQ(mgr->mCDN, "/cdn_release.dis");
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(mgr->mCDNResRootPath.rfind("file://", 0), 0u);
  EXPECT_NE(mgr->mCDNResRootPath.find("kl%20plugin"), std::string::npos);
  EXPECT_TRUE(mgr->mCDNResRootPath.ends_with("/cdn_release.dis"));
}

TEST_F(PluginMgrTest, EmptyOrMissingPointerIsReadAgainUntilItSucceeds) {
  engine::LogCapture log;
  writePointer("");
  bool called = false;
  PluginMgr* mgr = attach();
  mgr->Init([&] { called = true; });
  for (int i = 0; i < 3; ++i) engine.runFrame();
  EXPECT_FALSE(called);
  size_t emptyFailures = log.count("cdn res error:" + mgr->mCDNResRootPath);
  // One failure would only show that the read was tried; two within three frames show that it is
  // repeated.
  EXPECT_GE(emptyFailures, 2u);

  fs::remove(packaged / "cdn_release.dis");
  for (int i = 0; i < 3; ++i) engine.runFrame();
  EXPECT_FALSE(called);
  // The count includes the failures on the empty file, so it must grow to show that a missing file
  // is retried too.
  EXPECT_GT(log.count("cdn res error:" + mgr->mCDNResRootPath), emptyFailures);
  for (const auto& line : log.lines()) {
    if (line.text.starts_with("cdn res error:")) {
      EXPECT_EQ(line.level, engine::LogLevel::Error);
    }
  }

  writePointer("http://cdn/");
  runUntil(called);
  ASSERT_TRUE(called);
  EXPECT_EQ(mgr->GetCDNRes(), std::vector<std::string>{"http://cdn/"});
  // The read stops once it succeeded.
  log.clear();
  for (int i = 0; i < 3; ++i) engine.runFrame();
  EXPECT_EQ(log.count("cdn res error:" + mgr->mCDNResRootPath), 0u);
}

TEST_F(PluginMgrTest, DeviceLanguageCodes) {
  struct Case {
    const char* system;
    const char* code;
  };
  // Every language here other than English and traditional Chinese maps to "zh", French included.
  const Case cases[] = {{"English", "en"},
                        {"ChineseTraditional", "tw"},
                        {"ChineseSimplified", "zh"},
                        {"Chinese", "zh"},
                        {"French", "zh"}};
  // Attached once, before the loop, so the language must be read at each call and not remembered
  // from the start.
  PluginMgr* mgr = attach();
  for (const auto& c : cases) {
    engine.application().mutableDevice().systemLanguage = c.system;
    EXPECT_EQ(mgr->GetDeviceLanguage(), c.code) << c.system;
  }
}

TEST_F(PluginMgrTest, OpenUrlIgnoresHiddenTab) {
  PluginMgr* mgr = attach();
  mgr->OpenUrl("https://store/app", true);
  mgr->OpenUrl("https://store/app", false);
  const auto& r = engine.application().requests();
  // Both calls leave the same kind of request, so the flag has no visible effect on what is asked
  // of the system.
  ASSERT_EQ(r.size(), 2u);
  for (const auto& request : r) {
    EXPECT_EQ(request.kind, "openURL");
    EXPECT_EQ(request.argument, "https://store/app");
  }
}

TEST_F(PluginMgrTest, SystemToolCallsGoThroughTheJavaClass) {
  const std::string cls = "com.bramley.kestrelplugin.systemtool.SystemTool";
  EXPECT_EQ(AndroidInterface::aj(), cls);
  std::string clipboard = "old";
  engine::JavaBridge::registerStatic(
      cls, "getIsSimulator", [](const engine::JavaArgs&) { return engine::JavaValue(true); });
  engine::JavaBridge::registerStatic(
      cls, "getClipboard", [&](const engine::JavaArgs&) { return engine::JavaValue(clipboard); });
  // The handlers hold `clipboard` by reference, so they must be unregistered before it goes out of
  // scope at the end of the test.
  engine::JavaBridge::registerStatic(cls, "setClipboard", [&](const engine::JavaArgs& a) {
    clipboard = std::get<std::string>(a.at(0));
    return engine::JavaValue();
  });
  PluginMgr* mgr = attach();
  EXPECT_TRUE(mgr->GetIsSimulator());
  EXPECT_EQ(mgr->GetClipboard(), "old");
  mgr->SetClipboard("新 text");
  EXPECT_EQ(clipboard, "新 text");
  EXPECT_EQ(mgr->GetClipboard(), "新 text");
  engine::JavaBridge::unregisterClass(cls);
}

TEST_F(PluginMgrTest, MissingPluginAnswersDefaultsWithAnErrorLine) {
  // Handlers are registered by class name and could remain from elsewhere in the process, so the
  // absent plugin is set up explicitly.
  engine::JavaBridge::unregisterClass(AndroidInterface::aj());
  engine::LogCapture log;
  EXPECT_FALSE(AndroidInterface::GetDeviceIsSimulator());
  EXPECT_EQ(AndroidInterface::GetClipboard(), "");
  AndroidInterface::SetClipboard("x");
  // One line for each of the three calls, the setter included, although it has no answer to
  // default.
  EXPECT_EQ(log.lines().size(), 3u);
  EXPECT_TRUE(log.contains("getIsSimulator"));
}
