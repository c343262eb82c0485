/*
 * Runs whole configuration attempts against a loopback CDN and checks what they leave behind: the
 * result code, the root index, the requests sent, the static settings and the log lines.
 * StartEngine builds the engine and its components, PutAll publishes the files of one root, and
 * Attempt runs frames until a callback arrives. GlobalUtil and LogUtil hold static state, so a
 * table whose cases would see each other's values calls ResetState first. A LogCapture has to
 * exist before the call whose lines it checks.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "engine/core/log.h"
#include "base/ConnectCode.h"

using namespace configtest;

// The expectation tables name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class CdnTest : public ConfigFixture {};

std::vector<std::string> Lines(const engine::LogCapture& log, const std::string& prefix) {
  std::vector<std::string> out;
  // With a start position of 0, rfind can match only at the beginning, so this is a starts-with
  // test that does not scan the rest of a long line.
  for (auto& t : log.texts())
    if (t.rfind(prefix, 0) == 0) out.push_back(t);
  return out;
}

}  // namespace

TEST_F(CdnTest, ConfigJsonTable) {
  struct Expect {
    // The defaults are the values expected when a key is missing: flags off, 30 frames per second
    // and empty texts. A row therefore names just what its JSON changes.
    bool log = false, logError = false, lowQuit = false, fps = false, sdk = false, gm = false;
    int frameRate = 30;
    std::string web, siyu, notice, white, force;
  };
  struct Case {
    const char* name;
    std::string json;
    int code;
    Expect expect;
    std::vector<std::string> logs;      // lines that must be written
    std::vector<std::string> absent{};  // lines that must not be written
  };
  // Carries the update address of all three platforms, while the expected value is the Android
  // one. The table so relies on the default device being an Android one.
  const std::string allStrings = R"({"log": "true", "log_error": "true", "low_device_quit": "true",
      "fps": "true", "sdk": "true", "gm": "true", "game_frame_rate": "45",
      "web_server": "http://web/", "siyu": "http://siyu/", "notice_server": "http://notice/",
      "white_list": "a1,b2", "force_update_url_android": "market://app",
      "force_update_url_ios": "itms://app", "force_update_url_win": "https://win/app"})";
  // The names in these lines are not always the JSON keys: a missing "game_frame_rate" is reported
  // as "frame_rate". The update keys of the other two platforms are left out, because a device
  // looks up its own key alone.
  const std::vector<std::string> everyMissing = {"config eror:log",
                                                 "config eror:log_error",
                                                 "config eror:low_device_quit",
                                                 "config eror:fps",
                                                 "config eror:sdk",
                                                 "config eror:gm",
                                                 "config eror:frame_rate",
                                                 "config eror:web_server",
                                                 "config eror:siyu",
                                                 "config eror:notice_server",
                                                 "config eror:white_list",
                                                 "config eror:force_update_url_android"};
  // The failing frame-rate row shows the reading order. "log" comes before the frame rate and is
  // already on when "30.5" stops the parse; "web_server" comes after it, so its value is not taken
  // over and it is not reported as missing either. The row with literal true values expects the
  // flags off, since only the string "true" switches them on.
  const Case cases[] = {
      {"flags as the string true",
       allStrings,
       0,
       {true, true, true, true, true, true, 45, "http://web/", "http://siyu/", "http://notice/",
        "a1,b2", "market://app"},
       {}},
      {"flags as the literal true",
       R"({"log": true, "log_error": true, "low_device_quit": true, "fps": true, "sdk": true,
           "gm": true, "game_frame_rate": 60})",
       0,
       {.frameRate = 60},
       {"config eror:web_server"}},
      {"every key missing",
       "{}",
       0,
       {},
       everyMissing,
       {"config eror:force_update_url_ios", "config eror:force_update_url_win"}},
      {"text values given as numbers",
       R"({"web_server": 8080, "siyu": 1.5, "notice_server": -2, "white_list": 12345,
           "force_update_url_android": 7})",
       0,
       {.web = "8080", .siyu = "1.5", .notice = "-2", .white = "12345", .force = "7"},
       {}},
      {"frame rate that is not an integer",
       R"({"log": "true", "game_frame_rate": "30.5", "web_server": "http://web/"})",
       ConnectCode::CONFIG_PATH_NET_ERROR,
       {.log = true},
       {},
       {"config eror:web_server"}},
      {"frame rate as a fractional number",
       R"({"game_frame_rate": 30.5})",
       ConnectCode::CONFIG_PATH_NET_ERROR,
       {},
       {}},
      {"text that is not JSON", R"({"log": "true")", ConnectCode::CONFIG_PATH_NET_ERROR, {}, {}},
      {"JSON that is not an object", "[1, 2]", ConnectCode::CONFIG_PATH_NET_ERROR, {}, {}},
  };
  // Matches no entry of the white lists in the table, which keeps the cases on the ordinary
  // resource file.
  device.deviceUniqueIdentifier = "zz-not-listed";
  // One engine serves the whole table. With a single root, the index after a failed case wraps
  // back to 0, so the next case is still read from the root that PutAll fills.
  StartEngine({Root(0)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are static: without the reset, the flags switched on by the first row would still
    // be on in the row that expects them off.
    ResetState();
    PutAll(0, c.json);
    engine::LogCapture log;
    EXPECT_EQ(Attempt(), c.code);
    EXPECT_EQ(LogUtil::mLog, c.expect.log);
    EXPECT_EQ(LogUtil::mLogError, c.expect.logError);
    EXPECT_EQ(GlobalUtil::LowDeviceQuit(), c.expect.lowQuit);
    EXPECT_EQ(GlobalUtil::Fps(), c.expect.fps);
    EXPECT_EQ(GlobalUtil::mSDK, c.expect.sdk);
    EXPECT_EQ(GlobalUtil::GM(), c.expect.gm);
    // After a failure only the stored rate below is checked, which must still be the default 30;
    // the engine's own rate is left open.
    if (c.code == 0) {
      EXPECT_EQ(engine::app().targetFrameRate(), c.expect.frameRate);
    }
    EXPECT_EQ(GlobalUtil::mGameFrameRate, c.expect.frameRate);
    EXPECT_EQ(GlobalUtil::WebServerPath, c.expect.web);
    EXPECT_EQ(GlobalUtil::SiyuPath, c.expect.siyu);
    EXPECT_EQ(GlobalUtil::NoticePath, c.expect.notice);
    EXPECT_EQ(GlobalUtil::WhiteList(), c.expect.white);
    EXPECT_EQ(GlobalUtil::ForceUpdateUrl(), c.expect.force);
    // These lines are expected even where both log flags stay off, as in the "{}" row, so they do
    // not depend on the configuration they complain about.
    for (auto& line : c.logs) EXPECT_EQ(log.count(line), 1u) << line;
    for (auto& line : c.absent) EXPECT_FALSE(log.has(line)) << line;
    EXPECT_EQ(Lines(log, "config json error:").size(), c.code == 0 ? 0u : 1u);
  }
}

TEST_F(CdnTest, ForceUpdateKeyFollowsThePlatform) {
  const std::pair<engine::PlatformKind, std::string> cases[] = {
      {engine::PlatformKind::Android, "market://app"},
      {engine::PlatformKind::IPhone, "itms://app"},
      {engine::PlatformKind::Desktop, "https://win/app"},
      {engine::PlatformKind::Editor, ""},
  };
  // The Editor row comes last and expects an empty address. It has no key of its own, so the
  // address stored by the Desktop row must be cleared by the reset, or it would show up here.
  for (const auto& [platform, url] : cases) {
    ResetState();
    // The platform has to be set before StartEngine, which hands the device profile to the new
    // engine.
    device.platform = platform;
    StartEngine({Root(0)});
    // The text goes straight into the parser, so no server file and no frames are needed.
    ASSERT_TRUE(cdn_->ParseConfig(
        R"({"force_update_url_android": "market://app", "force_update_url_ios": "itms://app",
            "force_update_url_win": "https://win/app"})"));
    EXPECT_EQ(GlobalUtil::ForceUpdateUrl(), url);
  }
}

TEST_F(CdnTest, FailuresCycleThroughTheRoots) {
  // The same CDNMgr is kept through the whole test because the index lives in it. Over the
  // attempts it goes 0, 1, 1, 0, 1, 0 and stays at 0 after the quality failure.
  StartEngine({Root(0), Root(1)});
  PutAll(1);
  engine::LogCapture log;

  // Root 0 serves nothing: the next attempt goes to root 1.
  EXPECT_EQ(Attempt(), ConnectCode::CONFIG_PATH_NET_ERROR);
  EXPECT_EQ(cdn_->LoadConfigIndex(), 1);
  EXPECT_TRUE(log.has("cdn config load error:" + Root(0) + "1.0.0/Config.json"));

  // Drops the failed request to root 0, so the list below holds the second attempt alone.
  server_.clearRequests();
  EXPECT_EQ(Attempt(), 0);
  // The order is fixed: Config.json comes first because its white list decides which resource file
  // is requested next, and the quality file comes last.
  EXPECT_EQ(server_.requests(),
            (std::vector<std::string>{PathOf(1, "Config.json"), PathOf(1, "Res.json"),
                                      PathOf(1, "Quality.json")}));
  // The quality manager receives its address from the root that served the other files, so one
  // attempt does not mix roots.
  EXPECT_EQ(quality_->QualityConfigPath(), Root(1) + "1.0.0/Quality.json");
  // Every request carries the time query "?=" + seconds since 1970 with a fraction.
  const std::string query = server_.query(PathOf(1, "Config.json"));
  ASSERT_GT(query.size(), 1u);
  // The query is the part after the question mark, and the parameter has no name, so the text
  // starts with the equals sign. It is skipped before the number is read.
  EXPECT_EQ(query[0], '=');
  // The bound rejects a zero and a count of seconds since start-up, which would both be far
  // smaller.
  EXPECT_GT(std::stod(query.substr(1)), 1.6e9);
  EXPECT_EQ(cdn_->LoadConfigIndex(), 1);

  // A failure on root 1 wraps back to root 0.
  server_.put(PathOf(1, "Res.json"), "gone", 404);
  EXPECT_EQ(Attempt(), ConnectCode::CONFIG_PATH_NET_ERROR);
  EXPECT_EQ(cdn_->LoadConfigIndex(), 0);

  // An empty file is a failure too.
  server_.put(PathOf(0, "Config.json"), "");
  EXPECT_EQ(Attempt(), ConnectCode::CONFIG_PATH_NET_ERROR);
  EXPECT_EQ(cdn_->LoadConfigIndex(), 1);

  // A parse failure moves on as well.
  server_.put(PathOf(1, "Res.json"), R"({"androidres": {"BaseResUrl": "x"}})");
  EXPECT_EQ(Attempt(), ConnectCode::CONFIG_PATH_NET_ERROR);
  EXPECT_EQ(cdn_->LoadConfigIndex(), 0);

  // A failure of the quality file is reported as such and keeps the root.
  PutAll(0);
  // Config.json and Res.json are in place, so the attempt gets as far as the quality step, which
  // has its own error code.
  server_.remove(PathOf(0, "Quality.json"));
  EXPECT_EQ(Attempt(), ConnectCode::QUALITY_PATH_NET_ERROR);
  EXPECT_EQ(cdn_->LoadConfigIndex(), 0);
}

TEST_F(CdnTest, MissingPiecesAreFailuresNotCrashes) {
  // No CDN roots known.
  StartEngine({});
  EXPECT_EQ(Attempt(), ConnectCode::CONFIG_PATH_NET_ERROR);
  // With no roots there is nothing to cycle through, and a remainder by the number of roots would
  // be a division by zero. The index has to stay at 0.
  cdn_->ResetLoadCDNConfig();
  EXPECT_EQ(cdn_->LoadConfigIndex(), 0);

  // No quality manager to read the last file.
  StartEngine({Root(0)});
  PutAll(0);
  // The component is gone at once, before the attempt looks for it. The fixture's quality_ pointer
  // is not cleared, so it must not be used again until StartEngine sets a new one.
  engine::destroyImmediate(quality_);
  EXPECT_EQ(Attempt(), ConnectCode::QUALITY_PATH_NET_ERROR);
}

// A missing platform section is only logged: the attempt completes and both address lists stay
// empty. A section that is present but has no "CDN" is a failure instead.
TEST_F(CdnTest, ResourceFileWithoutThePlatformSection) {
  const std::pair<engine::PlatformKind, std::string> cases[] = {
      {engine::PlatformKind::Android, "res eror:androidres"},
      {engine::PlatformKind::IPhone, "res eror:iosres"},
      {engine::PlatformKind::Desktop, "res eror:winres"},
  };
  for (const auto& [platform, line] : cases) {
    SCOPED_TRACE(line);
    ResetState();
    device.platform = platform;
    StartEngine({Root(0)});
    // The section is complete, but stands under a name that none of the three platforms reads.
    PutAll(0, kConfigJson, R"({"otherres": {"CDN": "http://x/", "BaseResUrl": "b"}})");
    engine::LogCapture log;
    EXPECT_EQ(Attempt(), 0);
    EXPECT_TRUE(log.has(line));
    EXPECT_TRUE(GlobalUtil::BaseZipServer().empty());
    EXPECT_TRUE(GlobalUtil::ZipServer().empty());
  }
}

TEST_F(CdnTest, ServerListsForEveryHostPrefix) {
  StartEngine({Root(0)});
  // "CDN" is split at the bars into three prefixes, and each prefix is joined to each pack name.
  // The item without "BaseVersion" is skipped without an error, and the version may be a number or
  // a string: 100 and "200" both become integer keys.
  PutAll(0, kConfigJson, R"({"androidres": {
      "CDN": "http://h0/|http://h1/|http://h2/",
      "BaseResUrl": "first",
      "ResUpdateUrl": [{"BaseVersion": 100, "Res": "zip100"}, {"Res": "no base version"},
                       {"BaseVersion": "200", "Res": "zip200"}]}})");
  ASSERT_EQ(Attempt(), 0);
  EXPECT_EQ(GlobalUtil::BaseZipServer(),
            (std::vector<std::string>{"http://h0/first", "http://h1/first", "http://h2/first"}));
  // One map per prefix, in the order of the "CDN" text, so three prefixes and two versions give
  // six addresses.
  const std::vector<std::map<int, std::string>> expected = {
      {{100, "http://h0/zip100"}, {200, "http://h0/zip200"}},
      {{100, "http://h1/zip100"}, {200, "http://h1/zip200"}},
      {{100, "http://h2/zip100"}, {200, "http://h2/zip200"}},
  };
  EXPECT_EQ(GlobalUtil::ZipServer(), expected);

  // Without "BaseResUrl" the base-pack list stays as it was.
  PutAll(0, kConfigJson, R"({"androidres": {"CDN": "http://n/",
      "ResUpdateUrl": [{"BaseVersion": 5, "Res": "z"}]}})");
  ASSERT_EQ(Attempt(), 0);
  EXPECT_EQ(GlobalUtil::BaseZipServer().size(), 3u);
  EXPECT_EQ(GlobalUtil::ZipServer(),
            (std::vector<std::map<int, std::string>>{{{5, "http://n/z"}}}));
}

TEST_F(CdnTest, ResourceFileParseFailures) {
  // The last row repeats a version in two notations: 1 and "1" are the same key, and a repeat is
  // refused rather than overwritten.
  const std::pair<const char*, const char*> cases[] = {
      {"not JSON", "{"},
      {"no CDN list", R"({"androidres": {"BaseResUrl": "b"}})"},
      {"base version without Res",
       R"({"androidres": {"CDN": "h/", "ResUpdateUrl": [{"BaseVersion": 1}]}})"},
      {"base version not an integer",
       R"({"androidres": {"CDN": "h/", "ResUpdateUrl": [{"BaseVersion": "1x", "Res": "r"}]}})"},
      {"base version twice",
       R"({"androidres": {"CDN": "h/", "ResUpdateUrl": [{"BaseVersion": 1, "Res": "a"},
           {"BaseVersion": "1", "Res": "b"}]}})"},
  };
  StartEngine({Root(0)});
  for (const auto& [name, res] : cases) {
    SCOPED_TRACE(name);
    // The single root makes the index return to 0 after each failure, so the next file is again
    // read from here.
    PutAll(0, kConfigJson, res);
    engine::LogCapture log;
    EXPECT_EQ(Attempt(), ConnectCode::CONFIG_PATH_NET_ERROR);
    EXPECT_EQ(Lines(log, "config json error:").size(), 1u);
    // In the last row the first item was readable. The list must still be empty, so a partly read
    // file leaves nothing behind.
    EXPECT_TRUE(GlobalUtil::ZipServer().empty());
  }
}

TEST_F(CdnTest, WhiteListTakesWholeIdentifiersOnly) {
  // "log" is on so that the "[Log]" line checked at the end of the loop can be written.
  const std::string config = R"({"log": "true", "log_error": "true", "white_list": "dev-A,dev-B"})";
  // Its addresses differ from those in kResJson, so the resulting base address tells which of the
  // two files was read.
  const std::string testRes = R"({"androidres": {"CDN": "http://test/", "BaseResUrl": "t"}})";
  struct Case {
    const char* id;
    bool listed;
  };
  // "dev", "v-B" and the empty text all occur inside the list text, so a plain substring search
  // would wrongly accept them.
  for (const Case c : {Case{"dev-B", true}, Case{"dev-A", true}, Case{"dev", false},
                       Case{"v-B", false}, Case{"", false}}) {
    SCOPED_TRACE(c.id);
    ResetState();
    device.deviceUniqueIdentifier = c.id;
    StartEngine({Root(0)});
    PutAll(0, config);
    // Must follow PutAll, which stores the ordinary resource text under this name too.
    server_.put(PathOf(0, "ResWhiteList.json"), testRes);
    server_.clearRequests();
    engine::LogCapture log;
    ASSERT_EQ(Attempt(), 0);
    EXPECT_EQ(cdn_->IsWhiteList(), c.listed);
    const std::string file = c.listed ? "ResWhiteList.json" : "Res.json";
    // Request 0 is Config.json and request 1 the resource file. The checked at() throws if the
    // second request was never sent.
    EXPECT_EQ(server_.requests().at(1), PathOf(0, file));
    EXPECT_EQ(cdn_->GetResConfigPath(), Root(0) + "1.0.0/" + file);
    EXPECT_EQ(GlobalUtil::BaseZipServer().at(0), c.listed ? "http://test/t" : "http://h0/first");
    EXPECT_EQ(log.contains(std::string("[Log]触发白名单更新:") + c.id), c.listed);
  }
}

TEST_F(CdnTest, LoadCDNConfigHandsOverTheText) {
  StartEngine({Root(0)});
  server_.put("/extra.json", "{\"a\": 1}");
  std::string text;
  cdn_->LoadCDNConfig(server_.url("/extra.json"), [&](const std::string& t) { text = t; });
  // The callback can arrive only while frames run. The loop ends at the first non-empty text, or
  // after 20000 frames, which is at least 20 seconds of sleeping.
  for (int i = 0; i < 20000 && text.empty(); ++i) {
    engine_->runFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(text, "{\"a\": 1}");
}

TEST_F(CdnTest, HostileNestingIsAFormatError) {
  // Wraps a text in the given number of arrays: nested(2) gives [["x"]].
  auto nested = [](int depth) {
    return std::string(size_t(depth), '[') + "\"x\"" + std::string(size_t(depth), ']');
  };
  // Deep enough that code descending one call per level could exhaust the stack; the test asks for
  // an ordinary format error instead.
  const std::string deep = nested(60000);
  struct Case {
    const char* name;
    std::string config = kConfigJson, res = kResJson, quality = kQualityJson;
    int code;               // of the attempt
    const char* errorLine;  // written once
  };
  // The row with nested(65) is refused although its key is not read, so the depth rule covers the
  // whole text and not just the values in use. The quality rows expect code 0, because a bad
  // quality file does not fail the attempt; they use kConfigJson, whose "log_error" turns the
  // "[Error]" lines on.
  const Case cases[] = {
      {"Config.json: deep value at a read key",
       R"({"log_error": "true", "web_server": )" + deep + "}", kResJson, kQualityJson,
       ConnectCode::CONFIG_PATH_NET_ERROR, "config json error:"},
      {"Config.json: array at a read key", R"({"web_server": ["http://web/"]})", kResJson,
       kQualityJson, ConnectCode::CONFIG_PATH_NET_ERROR, "config json error:"},
      {"Config.json: object at a text key", R"({"siyu": {"a": 1}})", kResJson, kQualityJson,
       ConnectCode::CONFIG_PATH_NET_ERROR, "config json error:"},
      {"Config.json: deep value at a key nobody reads", R"({"extra": )" + nested(65) + "}",
       kResJson, kQualityJson, ConnectCode::CONFIG_PATH_NET_ERROR, "config json error:"},
      {"Res.json: deep CDN list", kConfigJson, R"({"androidres": {"CDN": )" + deep + "}}",
       kQualityJson, ConnectCode::CONFIG_PATH_NET_ERROR, "config json error:"},
      {"Res.json: object as a pack address", kConfigJson,
       R"({"androidres": {"CDN": "http://h/", "ResUpdateUrl": [{"BaseVersion": 1, "Res": {}}]}})",
       kQualityJson, ConnectCode::CONFIG_PATH_NET_ERROR, "config json error:"},
      {"Quality.json: deep tier name", kConfigJson, kResJson,
       R"({"Quality": [{"Quality": )" + deep + R"(, "QualityType": 0}]})", 0,
       "[Error]quality json error:"},
      {"Quality.json: deep device name", kConfigJson, kResJson,
       R"({"Device": [{"DeviceName": )" + deep + R"(, "QualityType": 0}]})", 0,
       "[Error]quality json error:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    // Two roots are needed to see the index move: with one it would wrap from 0 to 0.
    StartEngine({Root(0), Root(1)});
    PutAll(0, c.config, c.res, c.quality);
    engine::LogCapture log;
    EXPECT_EQ(Attempt(), c.code);
    std::vector<std::string> errors;
    for (auto& t : log.texts())
      if (t.find(c.errorLine) != std::string::npos) errors.push_back(t);
    EXPECT_EQ(errors.size(), 1u);
    // A format error moves on to the next root, as any unusable file does.
    if (c.code != 0) {
      EXPECT_EQ(cdn_->LoadConfigIndex(), 1);
    } else {
      EXPECT_TRUE(quality_->QualityDic().empty());
    }
  }
}

TEST_F(CdnTest, LongUnparsableFilesAreLoggedAsAShortPrefix) {
  // 1 << 20 is 1048576 characters, so a log line quoting the whole text would be far above the
  // limit checked below.
  const std::string huge(1 << 20, 'z');
  struct Case {
    const char* name;
    std::string config = kConfigJson, res = kResJson, quality = kQualityJson;
    const char* line;
  };
  // The row with the long number is valid JSON; it fails later, when 1048576 digits are converted
  // to an integer. That error has to be cut short as well, not just the parser's.
  const Case cases[] = {
      {"Config.json: unterminated text", R"({"log_error": "true", "web_server": ")" + huge},
      {"Config.json: a long number that does not fit",
       R"({"game_frame_rate": ")" + std::string(1 << 20, '9') + "\"}"},
      {"Res.json: not JSON at all", kConfigJson, huge},
      {"Quality.json: unterminated text", kConfigJson, kResJson, R"({"Quality": ")" + huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    StartEngine({Root(0)});
    PutAll(0, c.config, c.res, c.quality);
    engine::LogCapture log;
    // The result is not compared, because the rows differ: the quality row completes, the others
    // fail.
    Attempt();
    size_t errors = 0;
    for (auto& t : log.texts()) {
      // Applies to every captured line, not just the error. A failing check prints 80 characters,
      // so the test output stays short too.
      EXPECT_LT(t.size(), 600u) << t.substr(0, 80);
      // The comparison adds 0 or 1. The shortened text matches both the "config" and the "quality"
      // form of the message.
      errors += t.find("json error:") != std::string::npos;
    }
    EXPECT_EQ(errors, 1u);
  }
}
