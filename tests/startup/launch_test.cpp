// The launch sequence end to end: the SDK bridge against the stand-in SDK
// library, the release pointer and language tables in a packaged folder, and
// the scene "Update" as the goal.
#include "startup/Launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/platform/crash_reporter.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/messaging.h"
#include "engine/platform/native_library.h"
#include "engine/platform/platform_settings.h"
#include "engine/io/prefs.h"
#include "base/GlobalUtil.h"
#include "startup/LaunchDataCollectUtil.h"
#include "sdk/PluginMgr.h"
#include "startup/TaskRunnerMgr.h"
#include "support/sdk_stand_in.h"

namespace fs = std::filesystem;

namespace {

using StandIn = SdkStandIn;

// "fr" is left out on purpose of this list: the language cases use it as a saved choice that is
// not on offer. Adding it here would change their outcome.
const char* kLanConfig =
    "<LanConfigs><Lan Value=\"zh\"/><Lan Value=\"en\"/><Lan Value=\"tw\"/>"
    "<Lan Value=\"ja\"/></LanConfigs>";

// The SDK library, GlobalUtil and the preferences outlive a single test, so the fixture brings all
// three back to a known state. Each test then builds its own engine through start() and drives it
// frame by frame.
class LaunchTest : public testing::Test {
 protected:
  LaunchTest() : sdk(StandIn::get()) {}

  void SetUp() override {
    // The order matters: once the library is idle no late answer can arrive after the reset, and
    // the messages it had already queued are then dropped before an engine could deliver them.
    sdk.waitIdle(10000);
    sdk.reset();
    sdk.configure("delayMs", "1");
    engine::Messaging::deliverQueued();
    GlobalUtil::ResetForTests();
    engine::Prefs::deleteAll();
    packaged =
        fs::temp_directory_path() / ("kl_launch_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(packaged);
    // The release pointer lists server addresses separated by "|"; these two come back from
    // GetCDNRes as two entries.
    write("cdn_release.dis", "http://a/|http://b/");
    write("config/lan_config", kLanConfig);
    // Each language gets its own text, "ok-zh" or "ok-en" for instance, so a test can tell from
    // one string which table was loaded.
    for (const char* code : {"zh", "en", "tw", "ja"})
      write(std::string("config/") + code + "/init_string",
            std::string("<InitStrings><S ID=\"UI_OK\" Value=\"ok-") + code + "\"/></InitStrings>");
  }
  void TearDown() override {
    sdk.waitIdle(10000);
    fs::remove_all(packaged);
    engine::Prefs::deleteAll();
    GlobalUtil::ResetForTests();
  }

  void write(const std::string& path, const std::string& text) {
    fs::create_directories((packaged / path).parent_path());
    std::ofstream(packaged / path, std::ios::binary) << text;
  }

  // A fresh engine with the packaged folder, the first scene holding Launch,
  // and a scene "Update" that marks its arrival.
  std::unique_ptr<engine::Engine> start(engine::EngineOptions options = {}) {
    auto e = std::make_unique<engine::Engine>(options);
    e->application().setStreamingAssetsPath(packaged.string());
    // The same temporary folder serves as persistent path, so what a launch writes there goes away
    // with it in TearDown.
    e->application().setPersistentDataPath(packaged.string());
    e->scenes().registerScene("Launch", [] {
      auto* go = engine::GameObject::create("Launch");
      go->addComponent<DontDestroyUtil>();
      go->addComponent<Launch>();
    });
    e->scenes().registerScene("Update", [] { engine::GameObject::create("UpdateReached"); });
    // Loaded at once, not on the next frame, so components already exist when start() returns. The
    // editor test relies on this.
    e->scenes().loadSceneImmediately("Launch");
    return e;
  }
  // Runs frames, letting the SDK library answer before each, until "Update" is loaded.
  bool runToUpdate(engine::Engine& e, int maxFrames = 200) {
    for (int i = 0; i < maxFrames; ++i) {
      // Waiting for the library before each frame ties the result to the number of frames, not to
      // the speed of its thread.
      sdk.waitIdle(10000);
      e.runFrame();
      if (e.scenes().activeSceneName() == "Update") return true;
    }
    // The frame limit turns a launch that hangs into a false result. One test passes a small limit
    // because it expects the launch to wait.
    return false;
  }
  // Searches the whole tree below every root object of the current engine, so a second copy of a
  // service is counted wherever it hangs.
  template <class T>
  static size_t countComponents() {
    size_t n = 0;
    for (auto* root : engine::Engine::current().scenes().rootObjects())
      n += root->getComponentsInChildren<T>(true).size();
    return n;
  }

  StandIn& sdk;
  fs::path packaged;
};

}  // namespace

TEST_F(LaunchTest, SdkFailingTwiceIsRetriedUntilItStarts) {
  sdk.configure("initFailures", "2");
  sdk.configure("initFailCode", "-7");
  engine::LogCapture log;
  auto e = start();
  ASSERT_TRUE(runToUpdate(*e));

  // Two failures and one success make three calls. The error line comes twice, and "retCode:0"
  // only once, after the third.
  EXPECT_EQ(sdk.calls("MosselSDK_nativeInit(").size(), 3u);
  EXPECT_EQ(sdk.calls("MosselSDK_nativeInit(")[0], "MosselSDK_nativeInit(\"5304\", \"Varnel\", 0)");
  EXPECT_EQ(log.count("InitSDK"), 3u);
  EXPECT_EQ(log.count("MosselSDKInit error:-7"), 2u);
  EXPECT_EQ(log.count("isLogined:False"), 1u);
  EXPECT_EQ(log.count("retCode:0"), 1u);
  EXPECT_EQ(GlobalUtil::SDKInitCode, 0);
  // Starting the SDK three times must not attach the services three times.
  EXPECT_EQ(countComponents<PluginMgr>(), 1u);
  EXPECT_EQ(countComponents<TaskRunnerMgr>(), 1u);
  EXPECT_EQ(countComponents<engine::CrashReporterStartup>(), 1u);
  // The services stay reachable once "Update" has replaced the first scene.
  ASSERT_NE(PluginMgr::Instance(), nullptr);
  EXPECT_NE(TaskRunnerMgr::Instance(), nullptr);
  EXPECT_EQ(PluginMgr::Instance()->GetCDNRes(),
            (std::vector<std::string>{"http://a/", "http://b/"}));
  EXPECT_NE(engine::GameObject::find("UpdateReached"), nullptr);

  // Components attached in order after Launch: PluginMgr, TaskRunnerMgr, crash reporter.
  auto* launchObject = engine::GameObject::find("Launch");
  // The object was made in the first scene; finding it after the change to "Update" shows that it
  // survived the change.
  ASSERT_NE(launchObject, nullptr);
  std::vector<std::string> order;
  // DontDestroyUtil and Launch sit on the same object; they match none of the casts and are passed
  // over, so only the order of the three services is compared.
  for (auto& c : launchObject->components()) {
    if (dynamic_cast<PluginMgr*>(c.get())) order.push_back("PluginMgr");
    if (dynamic_cast<TaskRunnerMgr*>(c.get())) order.push_back("TaskRunnerMgr");
    if (dynamic_cast<engine::CrashReporterStartup*>(c.get())) order.push_back("Crash");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"PluginMgr", "TaskRunnerMgr", "Crash"}));

  // The settings fixed at launch.
  const auto& s = engine::platformSettings();
  EXPECT_FALSE(s.analytics.enabled);
  EXPECT_FALSE(s.analytics.deviceStatsEnabled);
  EXPECT_FALSE(s.analytics.initializeOnStartup);
  EXPECT_FALSE(s.analytics.limitUserTracking);
  EXPECT_FALSE(s.performanceReporting.enabled);
  EXPECT_TRUE(s.runInBackground);
  EXPECT_EQ(s.sleepTimeout, engine::SleepTimeout::NeverSleep);

  // Language with no saved choice: "zh", told to the SDK, saved, strings loaded.
  EXPECT_EQ(GlobalUtil::LansList, (std::vector<std::string>{"zh", "en", "tw", "ja"}));
  EXPECT_EQ(sdk.calls("MosselSDK_nativeSetLocalLanguage("),
            std::vector<std::string>{"MosselSDK_nativeSetLocalLanguage(\"zh-CN\")"});
  EXPECT_EQ(engine::Prefs::getString("SelectLan"), "zh");
  EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), "ok-zh");
}

TEST_F(LaunchTest, EditorStartsWithoutTheSdk) {
  engine::EngineOptions o;
  o.device.platform = engine::PlatformKind::Editor;
  auto e = start(o);
  // StartLaunch ran inside Launch's creation step.
  EXPECT_NE(PluginMgr::Instance(), nullptr);
  EXPECT_NE(TaskRunnerMgr::Instance(), nullptr);
  ASSERT_TRUE(runToUpdate(*e));
  // Covers the whole run, so the editor path may make no SDK call whatever, not just skip the
  // initialization.
  EXPECT_EQ(sdk.callCount(), 0);
  EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), "ok-zh");
}

TEST_F(LaunchTest, LandscapeDeviceReportsPortraitFacts) {
  engine::EngineOptions o;
  o.device.platform = engine::PlatformKind::Editor;
  o.device.orientation = engine::ScreenOrientation::LandscapeLeft;
  o.device.screenWidth = 2340;
  o.device.screenHeight = 1080;
  // The far edges are 80.4 + 2180.9 = 2261.3 and 0 + 1080.7 = 1080.7. The fractions are cut off,
  // giving 2261 and 1080, where rounding would give 1081. Width and height are swapped to portrait
  // below, but these two maxima stay on their own axes.
  o.device.safeArea = {80.4f, 0, 2180.9f, 1080.7f};
  // Set up before start(), because the facts are logged while the first scene loads.
  engine::LogCapture log;
  auto e = start(o);
  EXPECT_EQ(GlobalUtil::DeviceDefaultScreenWidth(), 1080);
  EXPECT_EQ(GlobalUtil::DeviceDefaultScreenHeight(), 2340);
  EXPECT_EQ(GlobalUtil::DeviceDefaultXMax(), 2261);
  EXPECT_EQ(GlobalUtil::DeviceDefaultYMax(), 1080);
  auto texts = log.texts();
  auto at = std::find(texts.begin(), texts.end(), "1080");
  ASSERT_NE(at, texts.end());
  // Makes sure that four lines follow, so that at + 4 below does not run past the end.
  ASSERT_GE(texts.end() - at, 4);
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"1080", "2340", "2261", "1080"}));
}

TEST_F(LaunchTest, LanguageChoices) {
  struct Case {
    const char* saved;  // null: no saved choice
    LanType type;
    const char* sdkCall;  // null: no language call
    const char* savedAfter;
    const char* okText;
  };
  // The language saved afterwards is the one chosen, not the type: "fr" is replaced by "zh", while
  // "ja" stays "ja" although its type is zh. "tw" has no SDK language, so no call is made for it.
  const Case cases[] = {
      {nullptr, LanType::zh, "MosselSDK_nativeSetLocalLanguage(\"zh-CN\")", "zh", "ok-zh"},
      {"tw", LanType::tw, nullptr, "tw", "ok-tw"},
      {"en", LanType::en, "MosselSDK_nativeSetLocalLanguage(\"en-US\")", "en", "ok-en"},
      {"fr", LanType::zh, "MosselSDK_nativeSetLocalLanguage(\"zh-CN\")", "zh", "ok-zh"},
      {"ja", LanType::zh, "MosselSDK_nativeSetLocalLanguage(\"en-US\")", "ja", "ok-ja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved ? c.saved : "no saved choice");
    sdk.waitIdle(10000);
    // Each case is a launch of its own and repeats the fixture's set-up; otherwise the language
    // calls of the case before would still be listed. The delay is set again after the reset, as
    // in SetUp.
    sdk.reset();
    sdk.configure("delayMs", "1");
    GlobalUtil::ResetForTests();
    engine::Prefs::deleteAll();
    if (c.saved) engine::Prefs::setString("SelectLan", c.saved);
    {
      // The engine lives only in this inner block, so it is gone before the next case resets the
      // library and GlobalUtil.
      auto e = start();
      ASSERT_TRUE(runToUpdate(*e));
      EXPECT_EQ(GlobalUtil::Lantype(), c.type);
      auto calls = sdk.calls("MosselSDK_nativeSetLocalLanguage(");
      if (c.sdkCall)
        EXPECT_EQ(calls, std::vector<std::string>{c.sdkCall});
      else
        EXPECT_TRUE(calls.empty());
      EXPECT_EQ(engine::Prefs::getString("SelectLan"), c.savedAfter);
      EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), c.okText);
    }
  }
}

TEST_F(LaunchTest, BrokenLanguageTableGoesOnWithChineseAndRawIds) {
  struct Case {
    const char* table;  // null: missing
  };
  for (const auto& c : {Case{nullptr}, Case{"<LanConfigs><Lan Value=\"en\"></LanConfigs>"}}) {
    SCOPED_TRACE(c.table ? c.table : "missing");
    GlobalUtil::ResetForTests();
    engine::Prefs::deleteAll();
    engine::Prefs::setString("SelectLan", "en");
    fs::remove(packaged / "config/lan_config");
    if (c.table) write("config/lan_config", c.table);
    engine::LogCapture log;
    engine::EngineOptions o;
    o.device.platform = engine::PlatformKind::Editor;
    auto e = start(o);
    // A broken table is logged but must not stop the launch.
    ASSERT_TRUE(runToUpdate(*e));
    bool errorLine = false;
    for (const auto& l : log.lines())
      if (l.level == engine::LogLevel::Error && l.text.starts_with("lan config error:"))
        errorLine = true;
    EXPECT_TRUE(errorLine);
    // "en" was saved, but without a table the launch falls back to zh for this run and leaves the
    // saved choice untouched.
    EXPECT_EQ(GlobalUtil::Lantype(), LanType::zh);
    EXPECT_TRUE(GlobalUtil::LansList.empty());
    // The folder does hold a string table for zh, yet it is not loaded after a table error, so the
    // lookup returns the ID itself.
    EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), "UI_OK");
    EXPECT_EQ(engine::Prefs::getString("SelectLan"), "en");  // the player's choice is kept
  }
}

TEST_F(LaunchTest, ReleasePointerMissingHoldsTheSequence) {
  fs::remove(packaged / "cdn_release.dis");
  engine::EngineOptions o;
  o.device.platform = engine::PlatformKind::Editor;
  auto e = start(o);
  // Ten frames pass without the file and "Update" must not be reached.
  EXPECT_FALSE(runToUpdate(*e, 10));
  // Written while the same engine is running, so the launch has to look for the file again and go
  // on without a restart. A single address without "|" gives a list of one.
  write("cdn_release.dis", "http://c/");
  ASSERT_TRUE(runToUpdate(*e));
  EXPECT_EQ(PluginMgr::Instance()->GetCDNRes(), std::vector<std::string>{"http://c/"});
}

TEST_F(LaunchTest, LaunchEventGoesThroughTheSdk) {
  auto e = start();
  // Sent straight after start(), before a frame has run.
  LaunchDataCollectUtil::PimEvent3001();
  auto calls = sdk.calls("MosselSDK_nativeOnEvent(");
  ASSERT_EQ(calls.size(), 1u);
  // The library records string arguments in quotes with escapes, so the event's JSON is itself
  // dumped as a JSON string to match. The arguments -1 and false keep it on one line and leave
  // non-ASCII characters as plain UTF-8.
  EXPECT_EQ(calls[0],
            "MosselSDK_nativeOnEvent(\"5304\", \"3001\", " +
                nlohmann::json(LaunchDataCollectUtil::EventData3001()).dump(-1, ' ', false) +
                ", 0, 1)");
}
