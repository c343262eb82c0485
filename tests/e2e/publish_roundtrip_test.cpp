// Releases made by the publishing tool, installed and updated by the real
// player from a CDN on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/site.h"
#include "hotfix/AOTGenericReferences.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// SetUp names the Site after the running test, which gives each test in this file a differently
// named one.
std::string testName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Demo files are taken from here as input; the changed versions are written under the test's own
// game folder.
std::string source(const std::string& relative) {
  return std::string(KL_SOURCE_DIR) + "/" + relative;
}

// These are keys in the map of installed files. A code package missing from this list would remain
// as an extra entry in expectInstalledVersion and fail its comparison.
const char* kCodePackages[] = {"aots$bytes.ab",
                               "hotfix$gameprotocols$bytes.ab",
                               "hotfix$gameutils$bytes.ab",
                               "hotfix$gametable$bytes.ab",
                               "hotfix$datamodels$bytes.ab",
                               "hotfix$gamelogic$bytes.ab"};

// A small game in three content versions, published into the site's CDN tree and
// packaged folder (which the tool replaces as a whole).
class PublishRoundTrip : public ::testing::Test {
 protected:
  // Each test gets its own key pair and all three version folders before its body runs. publish()
  // then only chooses how many of them to release, so a test can release 2 first and 3 later with
  // the same key. A fatal failure here keeps the test body from running.
  void SetUp() override {
    site = std::make_unique<Site>(testName());
    game = site->dir() + "/game";
    // The site starts with a copy of the demo; the releases here replace it as a whole.
    fs::remove_all(site->cdnDir());
    fs::remove_all(site->packagedDir());
    // The folder must exist before keygen is told to put both key files in it.
    fs::create_directories(game);
    ProcessResult key = runProcess({Site::binary("tools/codesign"), "keygen", "--private",
                                    game + "/key.pem", "--public", game + "/key.pub"},
                                   {}, site->dir(), 30);
    ASSERT_EQ(key.exitCode, 0) << key.err;
    // The file sets differ so that an update has to replace, add and keep files. From 1 to 3,
    // atlas.txt and audio.json change, banner.txt and new.txt are added, and heroes.txt stays the
    // same. From 2 to 3, audio.json and banner.txt change and only new.txt is added.
    version(
        1, {{"ui/atlas.txt", "atlas 1"}, {"ui/heroes.txt", "heroes"}, {"config/audio.json", "{}"}});
    version(2, {{"ui/atlas.txt", "atlas 2"},
                {"ui/heroes.txt", "heroes"},
                {"config/audio.json", "{}"},
                {"event/banner.txt", "banner 2"}});
    version(3, {{"ui/atlas.txt", "atlas 2"},
                {"ui/heroes.txt", "heroes"},
                {"config/audio.json", "{\"volume\": 1}"},
                {"event/banner.txt", "banner 3"},
                {"event/new.txt", std::string(300000, 'n')}});
  }

  // Version n: its resources, and the demo's game logic saying which version it is.
  void version(int n, const std::map<std::string, std::string>& files) {
    // publish() and expectInstalledVersion() build the same "v" plus number name, so the three
    // must change together.
    const std::string dir = game + "/v" + std::to_string(n);
    for (auto& [name, bytes] : files) {
      fs::create_directories(fs::path(dir + "/res/" + name).parent_path());
      writeFile(dir + "/res/" + name, bytes);
    }
    fs::create_directories(dir + "/code");
    // These modules are copied unchanged, so GameLogic.lua is the only Lua source that differs
    // between versions. copy_file() does not overwrite, so a second call for the same n in the
    // same folder would throw.
    for (const char* module : {"GameProtocols", "GameUtils", "GameTable", "DataModels"})
      fs::copy_file(source("demo/logic/game/") + module + ".lua", dir + "/code/" + module + ".lua");
    std::string logic = readFile(source("demo/logic/game/GameLogic.lua"));
    const std::string line = "GameMain = { version = 1 }";
    // The replacement depends on this exact text in the demo's source. Without the check, find()
    // would return npos and replace() would throw. For n = 3 the line becomes "GameMain = {
    // version = 3 }", the number the tests look for in the player's log.
    ASSERT_NE(logic.find(line), std::string::npos);
    logic.replace(logic.find(line), line.size(),
                  "GameMain = { version = " + std::to_string(n) + " }");
    writeFile(dir + "/code/GameLogic.lua", logic);
    // Each listed name becomes a key whose value is the same name.
    json metadata;
    for (std::string_view name : AOTGenericReferences::PatchedAOTAssemblyList)
      metadata[std::string(name)] = name;
    writeFile(dir + "/code/metadata.json", metadata.dump());
  }

  // Publishes versions 1 … newest.
  void publish(int newest) {
    // The root ends in a slash, so the paths appended below must not begin with one.
    const std::string root = site->server().baseUrl() + "/";
    // For newest = 2 this gives version 1 in folder v1 and version 2 in folder v2; v3 already
    // exists on disk but is not listed.
    json versions = json::array();
    for (int n = 1; n <= newest; ++n)
      versions.push_back({{"version", n}, {"folder", "v" + std::to_string(n)}});
    // The demo's own configuration values, pointed at this site.
    const json demo = json::parse(readFile(source("demo/release.json")), nullptr, true, true);
    json description = {{"app_versions", {site->appVersion()}},
                        {"cdn", {root}},
                        {"release_roots", {root}},
                        {"versions", versions},
                        {"packaged_files", source("demo/packaged")},
                        {"config", demo["config"]},
                        {"quality", demo["quality"]}};
    // The demo's configuration was copied into the description, so only that copy changes; its
    // other values stay as they are.
    description["config"]["web_server"] = root + "web/";
    description["config"]["siyu"] = root + "siyu/";
    description["config"]["notice_server"] = root + "notice/";
    writeFile(game + "/release.json", description.dump(2));
    ProcessResult r =
        runProcess({Site::binary("tools/publish"), "build", game + "/release.json", "--out",
                    site->cdnDir(), "--packaged", site->packagedDir(), "--key", game + "/key.pem"},
                   {}, site->dir(), 60);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The finished tree is checked by a separate command before a player is run against it.
    ProcessResult v = runProcess({Site::binary("tools/publish"), "verify", site->cdnDir(),
                                  "--packaged", site->packagedDir()},
                                 {}, site->dir(), 60);
    ASSERT_EQ(v.exitCode, 0) << v.out << v.err;
  }

  // The installed tree must be exactly version `n`: its resources and its six code packages.
  void expectInstalledVersion(int n) {
    // Until an incremental pack is installed the packaged version file speaks for the install.
    std::string local = readFile(site->resRoot() + "/zipversion.dis");
    if (local.empty()) local = readFile(site->packagedDir() + "/gameres/zipversion.dis");
    EXPECT_EQ(local, std::to_string(n) + "|0|0");
    auto installed = treeFiles(site->resRoot());
    // The two version files have no counterpart among the version's resources, so they are taken
    // out before the comparison.
    installed.erase("firstzipversion.dis");
    installed.erase("zipversion.dis");
    // The launcher keeps a copy of the newest code that ran beside the installed one.
    std::erase_if(installed, [](const auto& file) { return file.first.ends_with("\\kept"); });
    auto expected = treeFiles(game + "/v" + std::to_string(n) + "/res");
    for (const char* code : kCodePackages) {
      // This has to come before the next line: operator[] would insert an empty entry for a
      // missing package into both maps, and the comparison would still pass. The version folder
      // holds Lua sources and no packages, so the installed bytes are taken over and only the
      // presence of each package is tested.
      ASSERT_TRUE(installed.count(code)) << code;
      expected[code] = installed[code];
    }
    // Equal maps also rule out leftovers. Version 3 must give 5 resources and 6 code packages, 11
    // entries in all.
    EXPECT_EQ(installed, expected);
  }

  // Order and repeats are kept, so a pack requested twice appears twice. The list reaches back to
  // the last clearRequests().
  std::vector<std::string> packRequests() {
    std::vector<std::string> paths;
    for (auto& r : site->server().requests())
      if (r.path.ends_with(".zab")) paths.push_back(r.path);
    return paths;
  }

  std::unique_ptr<Site> site;
  std::string game;
};

// A fresh install takes the base pack of version 1 and then a single pack from 1 to 3, without
// stopping at 2. The first version file therefore stays at "1|0|0" while the installed version
// reads "3|0|0".
TEST_F(PublishRoundTrip, AFreshInstallEndsAsVersionThree) {
  publish(3);
  PlayerResult r = site->run();
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(readFile(site->resRoot() + "/firstzipversion.dis"), "1|0|0");
  expectInstalledVersion(3);
  EXPECT_TRUE(r.logHas("GameMain.Init: game logic version 3")) << r.log;
  EXPECT_EQ(packRequests(),
            (std::vector<std::string>{"/pack/base/firstzip1.zab", "/pack/zip/base1/zip3.zab"}));
}

TEST_F(PublishRoundTrip, AnInstallAtTwoTakesOnePackToThree) {
  publish(2);
  ASSERT_EQ(site->run().exitCode, 0);
  expectInstalledVersion(2);
  publish(3);
  // The first run's downloads are dropped here, so the list below holds just what the update
  // requested.
  site->server().clearRequests();
  PlayerResult r = site->run();
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(packRequests(), (std::vector<std::string>{"/pack/zip/base2/zip3.zab"}));
  expectInstalledVersion(3);
  EXPECT_TRUE(r.logHas("GameMain.Init: game logic version 3")) << r.log;
}

TEST_F(PublishRoundTrip, APhoneAtOneDownloadsWhatThePlanSays) {
  publish(1);
  ASSERT_EQ(site->run().exitCode, 0);
  expectInstalledVersion(1);
  // Version 3 is released only after the install at 1 is complete, so this player never had
  // version 2.
  publish(3);

  ProcessResult plan = runProcess(
      {Site::binary("tools/publish"), "plan", site->cdnDir(), "--from", "1"}, {}, site->dir(), 30);
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  std::vector<std::string> packs, sizes;
  // The groups capture the pack's path, its size in bytes and the size text for the dialog. Output
  // lines of another form are skipped without an error, which is why the number of packs is
  // asserted after the loop.
  std::regex line(
      R"re(  (\S+\.zab)  version \d+  (\d+) bytes  \d+ records  dialog size "([^"]*)")re");
  for (std::sregex_iterator it(plan.out.begin(), plan.out.end(), line), end; it != end; ++it) {
    // The plan prints paths without a leading slash. Adding it makes them comparable with the
    // server's request paths and lets them be appended to the CDN folder.
    packs.push_back("/" + (*it)[1].str());
    EXPECT_EQ(fs::file_size(site->cdnDir() + packs.back()), std::stoull((*it)[2].str()));
    sizes.push_back((*it)[3].str());
  }
  ASSERT_EQ(packs.size(), 1u) << plan.out;

  // On a mobile connection the dialog asks with the size the plan printed.
  site->setDevice({{"reachability", "carrier"}});
  site->server().clearRequests();
  PlayerResult r = site->run({"--auto-ok", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(packRequests(), packs);
  auto asked = r.dialogContents("ResLoad");
  // Exactly one dialog must have appeared; the check also guards the access to asked[0] below.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(sizes[0] + "MB"), std::string::npos) << asked[0] << " vs " << sizes[0];
  expectInstalledVersion(3);
}

}  // namespace
}  // namespace e2e
