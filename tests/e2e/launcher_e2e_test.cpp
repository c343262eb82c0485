// The whole launcher, end to end: the real player binary, the demo content
// built by the project's tools, and a CDN on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "e2e/site.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives the real player process against a scratch site and judges it from outside: exit code,
// log, UI trace, the requests the CDN saw and the files left in the resource root. A test makes a
// Site from testName(), changes the device, the configuration, the packs or the server's faults,
// and then calls run(). Resource root, request list and faults outlive a run, so a second run() on
// the same Site is a warm start, and tests that count its requests clear the list first.
// expectFullInstall is the shared check that the base and incremental packs are both completely
// installed.
const char* kLogic = "hotfix$gamelogic$bytes.ab";

// current_test_info() is null outside a running test, so this may be called only from a test body.
// Tests that loop over cases append a suffix to it, so that no case starts from the files another
// one left.
std::string testName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Everything in the local resource root but the version files the flow writes and the kept
// copies of the code that ran.
std::map<std::string, std::string> installedResources(const Site& site) {
  // The keys are paths relative to the resource root. The backslash in "\kept" is an ordinary
  // character of the file name, as in "hotfix$gamelogic$bytes.ab\kept", not a folder separator.
  // Erasing an absent key does nothing, so a missing version file goes unnoticed here;
  // expectFullInstall reads both of them itself.
  auto files = treeFiles(site.resRoot());
  files.erase("firstzipversion.dis");
  files.erase("zipversion.dis");
  std::erase_if(files, [](const auto& file) { return file.first.ends_with("\\kept"); });
  return files;
}

// Compares in both directions: what the packs should bring must be there with the same bytes, and
// nothing else may lie in the root. The ASSERT inside leaves only this helper, not the calling
// test, which goes on after it.
void expectFullInstall(Site& site) {
  EXPECT_EQ(readFile(site.resRoot() + "/firstzipversion.dis"), "1|0|0");
  EXPECT_EQ(readFile(site.resRoot() + "/zipversion.dis"), "4|0|0");
  auto installed = installedResources(site);
  auto expected = site.expectedInstall();
  ASSERT_FALSE(expected.empty());
  for (auto& [name, bytes] : expected) {
    auto it = installed.find(name);
    if (it == installed.end()) {
      ADD_FAILURE() << name << " was not installed";
      // Without this the next check would dereference the end iterator; going on also reports the
      // remaining missing files in one run.
      continue;
    }
    // A plain comparison inside EXPECT_TRUE keeps the binary contents out of the failure message,
    // which EXPECT_EQ would print.
    EXPECT_TRUE(it->second == bytes) << name << " differs from the pack's record";
  }
  for (auto& [name, bytes] : installed)
    EXPECT_TRUE(expected.count(name)) << name << " was left in the resource root";
}

// The size the download-confirmation dialog must show: MB to two decimals, no trailing zeros.
std::string megabytes(long long bytes) {
  // The product is computed in float, so sizes above 16777216 bytes may lose their low bits before
  // rounding. nearbyint rounds halves to even in the default mode: 131072 bytes are 0.125 MB, 12.5
  // hundredths, and come out as "0.12".
  double mb = static_cast<float>(bytes) * (1.0f / 1048576.0f);
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::nearbyint(mb * 100) / 100);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // "%.2f" always writes a point, and the loop above stops there at the latest, so zeros of the
  // whole part survive: "10.00" becomes "10." and then "10", while "1.50" becomes "1.5".
  if (s.back() == '.') s.pop_back();
  return s;
}

// Takes the number between the first and second bar of a version record. For "1|345678|x" the bars
// are at 1 and 8, so six characters are taken from position 2. std::stoll throws when no digits
// are there, which gtest reports as a failed test.
long long recordSize(const std::string& versionRecord) {
  auto first = versionRecord.find('|');
  return std::stoll(
      versionRecord.substr(first + 1, versionRecord.find('|', first + 1) - first - 1));
}

// A start-up string of the default language with its {0} filled in.
std::string initString(const Site& site, const std::string& id, const std::string& arg) {
  // The match results point into this string, so it has to be a named variable that lives as long
  // as m. The id goes into the pattern unescaped and must not contain characters special to a
  // regex.
  std::string table = readFile(site.packagedDir() + "/config/zh/init_string");
  std::smatch m;
  if (!std::regex_search(table, m, std::regex("ID=\"" + id + "\" Value=\"([^\"]*)\""))) {
    ADD_FAILURE() << "no " << id << " in the string table";
    return "";
  }
  std::string text = m[1];
  // The entry must contain {0}: if find returns npos, replace throws std::out_of_range. Only the
  // first {0} is filled in.
  text.replace(text.find("{0}"), 3, arg);
  return text;
}

// The path has to start with /pack/; rfind with position 0 tests just the beginning. It looks at
// what the server has recorded since the last clearRequests(), version records as well as packs.
bool anyPackRequest(Site& site) {
  for (auto& r : site.server().requests())
    if (r.path.rfind("/pack/", 0) == 0) return true;
  return false;
}

// --- the main paths ------------------------------------------------------------

// The main job as run.sh starts it: the player serves the demo CDN itself.
TEST(LauncherE2E, FreshInstallFromTheEmbeddedDemoCdn) {
  Site site(testName());
  PlayerResult r = site.run(
      {"--packaged", Site::binary("demo/packaged"), "--demo-cdn", Site::binary("demo/cdn")});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  expectFullInstall(site);
  EXPECT_TRUE(r.logHas("GameMain.Init: game logic version 4")) << r.log;
  EXPECT_TRUE(r.logHas("GameMain: pack version at start 1, newest pack version 4")) << r.log;
  // Nothing to ask on Wi-Fi: both packs come down and unpack with progress, then the hand-over bar.
  for (const char* dialog :
       {"NetError", "FixError", "WriteError", "ResLoad", "LowQuality", "ForceUpdate"})
    EXPECT_EQ(r.dialogShows(dialog), 0) << dialog;
  // The trace holds changes over the whole run, so the flags latch: one matching text at any frame
  // is enough, whatever the label shows later.
  bool sawProgress = false, sawHandOver = false;
  for (auto& t : r.trace) {
    sawProgress |= t.path.ends_with("/CB/Loading/TextProgress") && t.text == "100%";
    sawHandOver |= t.path.ends_with("/CB/Progressing/Text") && t.text == "15%";
  }
  EXPECT_TRUE(sawProgress);
  EXPECT_TRUE(sawHandOver);
  EXPECT_NE(r.out.find("[player] stopped after"), std::string::npos) << r.describe();
}

TEST(LauncherE2E, WarmStartChecksBothVersionRecordsAndAsksNothing) {
  Site site(testName());
  ASSERT_EQ(site.run().exitCode, 0);
  // Taken after the first start and before the second, with version files and kept copies
  // included, so the final comparison also catches a warm start that merely rewrites a record
  // differently.
  auto before = treeFiles(site.resRoot());
  // Drops the first start's requests; otherwise the counts below would include the full install.
  site.server().clearRequests();

  PlayerResult r = site.run();
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(site.requestsFor("/pack/base/firstzipversion.dis").size(), 1u);
  // An install at 4 asks the root for installs at 3, the nearest base below it.
  EXPECT_EQ(site.requestsFor("/pack/zip/base3/zipversion.dis").size(), 1u);
  EXPECT_TRUE(site.requestsFor(".zab").empty());
  EXPECT_EQ(r.clicks(), 0);
  for (auto& t : r.trace) EXPECT_EQ(t.path.find("/content/CC/"), std::string::npos) << t.path;
  EXPECT_TRUE(r.logHas("GameMain: pack version at start 4, newest pack version 4")) << r.log;
  EXPECT_TRUE(treeFiles(site.resRoot()) == before) << "a warm start changed the installed files";
}

TEST(LauncherE2E, NewerIncrementalPackIsInstalledOverAnInstalledGame) {
  Site site(testName());
  ASSERT_EQ(site.run().exitCode, 0);

  // Pack 5: new game logic and a new resource, published beside pack 4 for installs at 3 and up.
  std::string content = site.dir() + "/pack5";
  // The package has to be signed under the name it is installed as, and its version must not be
  // below the 4 that already ran; InstalledCodeThatDoesNotCheckOut shows both being refused.
  writeFile(content + "/" + kLogic, site.signedModule(kLogic, "GameLogic", R"(
GameMain = {}
function GameMain.Init() LogUtil.Log("game logic 5 runs") end
)",
                                                      5));
  writeFile(content + "/news/v5.txt", "version 5 is here");
  // packtool writes the pack and also the record beside it. The record is what tells an install at
  // 4 that there is a 5, so a pack without it would not be found.
  ProcessResult built = runProcess(
      {Site::binary("tools/packtool"), "build", content, site.cdnDir() + "/pack/zip/base3/zip5.zab",
       "--version", "5", "--record", site.cdnDir() + "/pack/zip/base3/zipversion.dis"},
      {}, site.dir() + "/tool", 30);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  site.server().clearRequests();

  PlayerResult r = site.run();
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  // An install at 4 needs just the new pack. Fetching zip4 or the base pack again would mean the
  // installed versions were ignored.
  EXPECT_EQ(site.requestsFor("/zip5.zab").size(), 1u);
  EXPECT_TRUE(site.requestsFor("/zip4.zab").empty());
  EXPECT_TRUE(site.requestsFor("/firstzip1.zab").empty());
  EXPECT_EQ(readFile(site.resRoot() + "/zipversion.dis"), "5|0|0");
  EXPECT_EQ(readFile(site.resRoot() + "/news/v5.txt"), "version 5 is here");
  EXPECT_EQ(readFile(site.resRoot() + "/" + kLogic), readFile(content + "/" + kLogic));
  EXPECT_TRUE(r.logHas("game logic 5 runs")) << r.log;
}

TEST(LauncherE2E, DownloadCutByTheServerResumesOnTheNextStart) {
  struct Case {
    const char* pack;
    long long cut;
    const char* versionFile;  // says `installed` only once the pack is installed
    const char* installed;
    const char* otherPack;  // already installed on the second start: not fetched again
  };
  // A cut must lie inside its pack, or the first start would complete and not end with 12. The
  // second row breaks the incremental pack, when the base pack is already in place, so it also
  // proves that the finished part is kept.
  const Case cases[] = {
      {"/pack/base/firstzip1.zab", 100000, "firstzipversion.dis", "1|0|0", nullptr},
      {"/pack/zip/base1/zip4.zab", 1000, "zipversion.dis", "4|0|0", "/pack/base/firstzip1.zab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    Site site(testName() + std::to_string(c.cut));
    std::string error;
    ASSERT_TRUE(site.server().addFaults(
        "prefix=" + std::string(c.pack) + ",drop=" + std::to_string(c.cut), error))
        << error;
    // No dialog is confirmed: the first start ends at the network-error dialog by its time limit.
    PlayerResult first = site.run({"--seconds", "3"});
    ASSERT_EQ(first.exitCode, 12) << first.describe();
    EXPECT_GE(first.dialogShows("NetError"), 1);
    EXPECT_NE(readFile(site.resRoot() + "/" + c.versionFile), c.installed);

    // The drop has no times limit and would hit the second start too. With the request list
    // emptied as well, fetches.front() is the first request of the second start.
    site.server().clearFaults();
    site.server().clearRequests();
    PlayerResult second = site.run();
    ASSERT_EQ(second.exitCode, 0) << second.describe();
    auto fetches = site.requestsFor(c.pack);
    ASSERT_FALSE(fetches.empty());
    // The bytes held from the first start are not fetched again.
    EXPECT_EQ(fetches.front().range, "bytes=" + std::to_string(c.cut) + "-");
    if (c.otherPack) {
      EXPECT_TRUE(site.requestsFor(c.otherPack).empty());
    }
    expectFullInstall(site);
  }
}

TEST(LauncherE2E, MobileConnectionAsksBeforeEachDownloadWithItsSize) {
  Site site(testName());
  site.setDevice({{"reachability", "carrier"}});
  PlayerResult r = site.run({"--auto-ok", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  // Order matters: the dialogs are compared as a list, base pack first and incremental pack
  // second. The sizes come from the same records the CDN serves, so a rebuilt demo needs no change
  // here.
  std::vector<std::string> expected;
  for (auto& record : {site.cdnDir() + "/pack/base/firstzipversion.dis",
                       site.cdnDir() + "/pack/zip/base1/zipversion.dis"})
    expected.push_back(
        initString(site, "UI_ResLoad_Text", megabytes(recordSize(readFile(record)))));
  EXPECT_EQ(r.dialogContents("ResLoad"), expected);
  EXPECT_EQ(r.clicks(), 2);
  // Nothing is downloaded before the player agrees.
  long clickFrame = -1, firstLoading = -1;
  // Both variables keep the first frame of their kind, with -1 for none. The check below allows
  // the same frame, since the click may open the progress view at once. If that view never
  // appeared, the click's frame would be greater than -1 and the check would fail.
  for (auto& t : r.trace) {
    if (t.kind == "click" && clickFrame < 0) clickFrame = t.frame;
    if (t.kind == "show" && t.path.ends_with("/CB/Loading") && firstLoading < 0)
      firstLoading = t.frame;
  }
  EXPECT_LE(clickFrame, firstLoading);
  expectFullInstall(site);
}

TEST(LauncherE2E, SdkInitIsRetriedUntilItSucceeds) {
  Site site(testName());
  std::string calls = site.dir() + "/sdk-calls.log";
  PlayerResult r = site.run({}, {{"MOSSEL_SDK_STANDIN_INIT_FAILURES", "2"},
                                 {"MOSSEL_SDK_STANDIN_INIT_FAIL_CODE", "-7"},
                                 {"MOSSEL_SDK_STANDIN_CALL_LOG", calls}});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  std::string log = readFile(calls);
  size_t inits = 0;
  // Counts the calls in the log, moving one character past each hit. Two set failures and the
  // success after them make three.
  for (size_t at = log.find("MosselSDK_nativeInit("); at != std::string::npos;
       at = log.find("MosselSDK_nativeInit(", at + 1))
    ++inits;
  EXPECT_EQ(inits, 3u) << log;
  // The rest of the start runs once, after the init that succeeded.
  EXPECT_EQ(site.requestsFor("/Config.json").size(), 1u);
  expectFullInstall(site);
}

// --- the stops before the packs ----------------------------------------------------

TEST(LauncherE2E, WeakDeviceQuitsOrGoesOnAsConfigured) {
  struct Case {
    const char* lowDeviceQuit;
    int exitCode;
    bool packsFetched;
  };
  for (const Case& c : {Case{"true", 10, false}, Case{"false", 0, true}}) {
    SCOPED_TRACE(std::string("low_device_quit ") + c.lowDeviceQuit);
    Site site(testName() + c.lowDeviceQuit);
    site.setDevice({{"processorFrequency", 1400}});
    // The setting is written as the JSON string "true" or "false", not as a boolean, because
    // lowDeviceQuit is a char pointer.
    site.editJson(site.configFile("Config.json"),
                  [&](json& j) { j["low_device_quit"] = c.lowDeviceQuit; });
    PlayerResult r = site.run({"--auto-ok", "1"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
    // The dialog appears under both settings; the setting decides only what follows OK, exit code
    // 10 or a normal start. packsFetched therefore also stands for the game logic having run.
    EXPECT_EQ(r.dialogShows("LowQuality"), 1);
    EXPECT_EQ(anyPackRequest(site), c.packsFetched);
    EXPECT_EQ(r.logHas("GameMain.Init"), c.packsFetched);
  }
}

TEST(LauncherE2E, MandatoryUpdateStopsTheFlowAtItsDialog) {
  const std::string store = "https://store.example.com/varnel?from=launcher";
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "left open");
    Site site(testName() + (confirm ? "1" : "0"));
    site.editJson(site.configFile("Config.json"),
                  [&](json& j) { j["force_update_url_android"] = store; });
    PlayerResult r = site.run({"--auto-ok", confirm ? "1" : "0", "--seconds", "2"});
    // The exit code is the same whether or not the dialog is confirmed: OK opens the store page
    // but does not let the flow continue to the packs. The comparison with confirm below checks
    // both that the page opens and that it stays closed.
    EXPECT_EQ(r.exitCode, 11) << r.describe();
    EXPECT_EQ(r.dialogShows("ForceUpdate"), 1);
    EXPECT_EQ(r.out.find("[platform] openURL " + store) != std::string::npos, confirm)
        << r.describe();
    EXPECT_FALSE(anyPackRequest(site));
    EXPECT_FALSE(r.logHas("GameMain.Init"));
  }
}

TEST(LauncherE2E, DebugModeGoesToTheGameWithoutPackUpdates) {
  Site site(testName());
  PlayerResult r = site.run({"--debug-mode"});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(site.requestsFor("/Config.json").size(), 1u);
  EXPECT_EQ(site.requestsFor("/Quality.json").size(), 1u);
  EXPECT_FALSE(anyPackRequest(site));
  // Not even the folder may be created, so the game below can come only from the packaged files,
  // whose logic is version 1 where the packs bring 4.
  EXPECT_FALSE(fs::exists(site.resRoot()));
  // The packaged game logic runs.
  EXPECT_TRUE(r.logHas("GameMain.Init: game logic version 1")) << r.log;
}

// --- failures and their dialogs ------------------------------------------------------

TEST(LauncherE2E, ConfigurationFailsThreeTimesBeforeEachNetworkDialog) {
  Site site(testName());
  // Two CDN roots serving the same configuration, and a Config.json that fails on both.
  const std::string base = site.server().baseUrl();
  writeFile(site.packagedDir() + "/cdn_release.dis", base + "/r0/|" + base + "/r1/");
  for (const char* root : {"r0", "r1"}) {
    // fs::copy creates the version folder itself but not its parent, so the root folder has to
    // exist first.
    fs::create_directories(site.cdnDir() + "/" + root);
    fs::copy(site.cdnDir() + "/" + site.appVersion(),
             site.cdnDir() + "/" + root + "/" + site.appVersion(), fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(site.server().addFaults(
        "prefix=/" + std::string(root) + "/" + site.appVersion() + "/Config.json,status=503",
        error));
  }
  PlayerResult r = site.run({"--auto-ok", "1", "--seconds", "4"});
  EXPECT_EQ(r.exitCode, 12) << r.describe();
  // Two silent retries, the dialog, OK, two silent retries again, the dialog again (left open);
  // every retry goes to the next root.
  std::vector<std::string> roots;
  // The first four characters are exactly the root, "/r0/" or "/r1/".
  for (auto& request : site.requestsFor("/Config.json")) roots.push_back(request.path.substr(0, 4));
  // Two rounds of three tries. The rotation carries on across the dialog and does not start over:
  // the first round is r0, r1, r0, and the try after OK goes to r1.
  EXPECT_EQ(roots, (std::vector<std::string>{"/r0/", "/r1/", "/r0/", "/r1/", "/r0/", "/r1/"}));
  EXPECT_EQ(r.dialogShows("NetError"), 2);
  EXPECT_EQ(r.clicks(), 1);
  for (auto& text : r.dialogContents("NetError"))
    EXPECT_NE(text.find("[1001]"), std::string::npos) << text;
  EXPECT_FALSE(anyPackRequest(site));
}

TEST(LauncherE2E, MissingPackServerListShowsItsCodeAndReloadsTheConfiguration) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    const char* code;
  };
  const Case cases[] = {
      {"no platform section", [](json& j) { j.erase("androidres"); }, "[2004]"},
      {"no incremental servers", [](json& j) { j["androidres"].erase("ResUpdateUrl"); }, "[2011]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(testName() + c.code);
    // Both lists get the same edit, so the case holds whichever of them the player loads.
    for (const char* file : {"Res.json", "ResWhiteList.json"})
      site.editJson(site.configFile(file), c.edit);
    PlayerResult r = site.run({"--auto-ok", "1", "--seconds", "4"});
    EXPECT_EQ(r.exitCode, 12) << r.describe();
    auto contents = r.dialogContents("NetError");
    // One dialog from the first pass and one after OK, which is then left open until the time
    // limit. Fewer would mean that the reload did not reach the same stop.
    ASSERT_EQ(contents.size(), 2u) << r.describe();
    for (auto& text : contents) EXPECT_NE(text.find(c.code), std::string::npos) << text;
    // OK went back to loading the configuration.
    EXPECT_EQ(site.requestsFor("/Config.json").size(), 2u);
  }
}

TEST(LauncherE2E, PackStageNetworkErrorsAreRetriedOnOk) {
  struct Case {
    const char* fault;
    const char* shown;  // part of the dialog's content
  };
  // times=1 uses the fault up on the first request, so the retry after OK succeeds and one dialog
  // is all there is. A refused version record shows the HTTP status itself, a pack cut short shows
  // a code of the launcher's own.
  const Case cases[] = {
      {"prefix=/pack/base/firstzipversion.dis,status=404,times=1", "[404]"},
      {"prefix=/pack/zip/base1/zipversion.dis,status=503,times=1", "[503]"},
      {"prefix=/pack/base/firstzip1.zab,drop=50000,times=1", "[2006]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Site site(testName() + std::to_string(n++));
    std::string error;
    ASSERT_TRUE(site.server().addFaults(c.fault, error)) << error;
    PlayerResult r = site.run({"--auto-ok", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    auto contents = r.dialogContents("NetError");
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_NE(contents[0].find(c.shown), std::string::npos) << contents[0];
    EXPECT_EQ(r.clicks(), 1);
    expectFullInstall(site);
  }
}

TEST(LauncherE2E, DamagedBasePackIsAFailedDownloadThatKeepsWhatIsInstalled) {
  Site site(testName());
  // The second record's length turns negative; the pack keeps its size.
  const std::string good = readFile(site.basePack());
  std::string pack = good;
  int32_t firstLength = 0;
  // The pack begins with a four-byte length, and the next length follows that many bytes later: a
  // first length of 24 puts it at offset 28. Four 0xFF bytes read as -1 in an int32_t. memcpy
  // avoids an unaligned read, and the check for a positive length keeps the write off the first
  // record.
  std::memcpy(&firstLength, pack.data(), 4);
  ASSERT_GT(firstLength, 0);
  std::memset(pack.data() + 4 + firstLength, 0xFF, 4);
  writeFile(site.basePack(), pack);
  writeFile(site.resRoot() + "/kept.txt", "installed before");

  PlayerResult r = site.run({"--auto-ok", "1", "--seconds", "4"});
  EXPECT_EQ(r.exitCode, 12) << r.describe();
  // A failed download: the dialog with its code, OK fetches the pack again, which fails
  // again (the dialog is left open). No repair wipes the installation.
  auto contents = r.dialogContents("NetError");
  ASSERT_EQ(contents.size(), 2u) << r.describe();
  for (auto& text : contents) EXPECT_NE(text.find("[2001]"), std::string::npos) << text;
  EXPECT_EQ(r.dialogShows("FixError"), 0);
  EXPECT_EQ(site.requestsFor("/pack/base/firstzip1.zab").size(), 2u);
  EXPECT_EQ(readFile(site.resRoot() + "/kept.txt"), "installed before");
  EXPECT_FALSE(fs::exists(site.resRoot() + "/firstzipversion.dis"));
  EXPECT_FALSE(r.logHas("GameMain.Init"));

  // Once the CDN serves a sound pack again, the next start installs everything.
  writeFile(site.basePack(), good);
  // expectFullInstall rejects any file the packs did not bring, so the marker has to go before the
  // next start.
  fs::remove(site.resRoot() + "/kept.txt");
  PlayerResult again = site.run();
  ASSERT_EQ(again.exitCode, 0) << again.describe();
  expectFullInstall(site);
}

// --- the code host -----------------------------------------------------------------

TEST(LauncherE2E, InstalledCodeThatDoesNotCheckOutFallsBackToTheKeptOrThePackagedCode) {
  auto flipALetter = [](std::string bytes) {
    // Flipping bit 0x20 changes the case of an ASCII letter, 'd' (0x64) to 'D' (0x44), so the size
    // stays the same and only the content no longer matches its signature. The string is taken by
    // value, so the caller's bytes are untouched.
    bytes[bytes.size() - 2] ^= 0x20;  // one letter of the game's code, past the signature
    return bytes;
  };
  struct Case {
    // Called after the first start, because the row with another module's package reads that
    // package from the installed files.
    const char* what;
    // The installed logic package's new bytes, from the site and its current bytes.
    std::function<std::string(Site&, const std::string&)> installedLogic;
    bool packagedTampered;
    // Applies only when the kept copy was removed; with it in place every row is expected to exit
    // with 0.
    int exitCode;
    // The start of the log line; the path of the installed package follows it directly.
    const char* line;  // names the installed copy
  };
  const Case cases[] = {
      {"installed copy tampered", [&](Site&, const std::string& b) { return flipALetter(b); },
       false, 0, "hotfix package signature error:"},
      {"packaged copy tampered too", [&](Site&, const std::string& b) { return flipALetter(b); },
       true, 13, "hotfix package signature error:"},
      {"another module's genuine package under the logic's name",
       [](Site& site, const std::string&) {
         return readFile(site.resRoot() + "/hotfix$gameutils$bytes.ab");
       },
       false, 0, "hotfix package signature error:"},
      {"older genuine logic than the one that ran",
       [](Site& site, const std::string&) {
         // Properly signed, but version 1 after a newer one ran. The version error is expected
         // with the kept copy removed too, so the refusal must not depend on that file, while the
         // packaged logic, also version 1, is still accepted as the last resort.
         return site.signedModule(kLogic, "GameLogic", R"(
GameMain = { Init = function() LogUtil.Log("old logic runs") end }
)",
                                  1);
       },
       false, 0, "hotfix package version error:"},
  };
  int index = 0;
  for (const Case& c : cases)
    for (bool keptRemoved : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (keptRemoved ? ", kept copy removed" : ""));
      Site site(testName() + std::to_string(index++));
      PlayerResult first = site.run();
      ASSERT_EQ(first.exitCode, 0);
      // The logic that ran is kept beside the installed copy and runs in place of one that
      // does not do; without it the packaged copy is the floor.
      const size_t at = first.log.find("GameMain.Init: game logic version ");
      ASSERT_NE(at, std::string::npos) << first.log;
      // Cuts the message up to the end of its line, version number included, so the second start
      // must report the very version that ran before.
      const std::string ran = first.log.substr(at, first.log.find('\n', at) - at);
      std::string installedLogic = site.resRoot() + "/" + kLogic;
      std::string bytes = readFile(installedLogic);
      ASSERT_GT(bytes.size(), 100u);
      // Checked before the removal below, since fs::remove accepts a missing file silently and the
      // two variants would then test the same thing.
      ASSERT_TRUE(fs::exists(installedLogic + "\\kept"));
      if (keptRemoved) fs::remove(installedLogic + "\\kept");
      writeFile(installedLogic, c.installedLogic(site, bytes));
      if (c.packagedTampered) {
        std::string packagedLogic = site.packagedDir() + "/gameres/" + kLogic;
        writeFile(packagedLogic, flipALetter(readFile(packagedLogic)));
      }

      PlayerResult r = site.run();
      // The order of choice is installed, kept, packaged. With the kept copy there, even a
      // tampered packaged copy does no harm; without it, that row has nothing left to run and ends
      // with 13.
      EXPECT_EQ(r.exitCode, keptRemoved ? c.exitCode : 0) << r.describe();
      EXPECT_TRUE(r.logHas(c.line + installedLogic)) << r.log;
      EXPECT_FALSE(r.logHas("old logic runs"));
      if (!keptRemoved) {
        EXPECT_TRUE(r.logHas("hotfix package kept copy:" + installedLogic + "\\kept")) << r.log;
        EXPECT_TRUE(r.logHas(ran)) << r.log;
      } else if (c.packagedTampered) {
        EXPECT_TRUE(r.logHas(std::string("hotfix package error:") + kLogic)) << r.log;
        EXPECT_FALSE(r.logHas("GameMain.Init"));
      } else {
        EXPECT_TRUE(r.logHas("GameMain.Init: game logic version 1")) << r.log;
      }
    }
}

TEST(LauncherE2E, GameErrorsEveryFrameNeverTakeTheHostDown) {
  Site site(testName());
  ASSERT_EQ(site.run().exitCode, 0);
  // Version 4 equals the one that just ran and is accepted; a lower one would be refused and the
  // broken code would not run at all.
  writeFile(site.resRoot() + "/" + kLogic, site.signedModule(kLogic, "GameLogic", R"(
GameMain = {}
function GameMain.Init() LogUtil.Log("broken logic: init") end
function GameMain.OnUpdate() error("broken logic: no frame for you") end
function GameMain.OnApplicationQuit() LogUtil.Log("broken logic: quit") end
)",
                                                             4));
  // At the target frame rate, so that the seconds of play are a countable number of frames.
  PlayerResult r = site.run({"--main-seconds", "0.5"}, {}, /*unthrottled=*/false);
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_TRUE(r.logHas("broken logic: init"));
  // Several errors show that OnUpdate is called again after failing, and the quit message below
  // that the later callbacks still arrive.
  EXPECT_GE(r.logCount("code error in GameMain.OnUpdate:"), 3u) << r.log;
  EXPECT_TRUE(r.logHas("no frame for you"));
  EXPECT_TRUE(r.logHas("stack traceback"));
  EXPECT_TRUE(r.logHas("broken logic: quit"));
}

TEST(LauncherE2E, PauseAndResumeReachTheGame) {
  Site site(testName());
  PlayerResult r = site.run({"--pause-at-frame", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  size_t paused = r.log.find("GameMain: paused true");
  size_t resumed = r.log.find("GameMain: paused false");
  // Both positions must be found before they are compared: npos is the largest size_t, so a
  // missing resume would pass the order check.
  ASSERT_NE(paused, std::string::npos) << r.log;
  ASSERT_NE(resumed, std::string::npos) << r.log;
  EXPECT_LT(paused, resumed);
  // Exactly one pause and one resume; a repeated notification would raise the count.
  EXPECT_EQ(r.logCount("GameMain: paused"), 2u);
}

}  // namespace
}  // namespace e2e
