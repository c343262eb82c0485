// The publishing tool: builds, what it refuses, and what verify catches.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "hotfix/AOTGenericReferences.h"
#include "tool_runner.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tooltest;

namespace {

// The record names of a pack, in order.
std::vector<std::string> recordNames(const std::string& pack) {
  std::string bytes = readFile(pack);
  std::vector<std::string> names;
  // Reads a little-endian 32-bit number. The casts to uint8_t stop bytes of 0x80 and above from
  // being sign-extended where char is signed.
  auto at32 = [&](size_t at) {
    return int32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
                   uint32_t(uint8_t(bytes[at + 3])) << 24);
  };
  // Steps over whole records: three 4-byte lengths make 12, plus name and content. A name of 5
  // bytes and a content of 2 move on by 19. The first length is not looked at, and the pack is
  // expected to be well formed.
  for (size_t at = 0; at + 12 <= bytes.size();) {
    int32_t n = at32(at + 4);
    names.push_back(bytes.substr(at + 8, size_t(n)));
    at += 12 + size_t(n) + size_t(at32(at + 8 + size_t(n)));
  }
  return names;
}

// The records of a pack, in order, and the pack they make.
using Records = std::vector<std::pair<std::string, std::string>>;
// Like recordNames, but keeps the contents too, so that a test can change one and put the pack
// together again with packBytes.
Records packRecords(const std::string& pack) {
  std::string bytes = readFile(pack);
  Records out;
  auto at32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 |
                    uint8_t(bytes[at + 2]) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24);
  };
  for (size_t at = 0; at + 12 <= bytes.size();) {
    // The content length sits behind the name, so n has to be read before c.
    const size_t n = at32(at + 4), c = at32(at + 8 + n);
    out.emplace_back(bytes.substr(at + 8, n), bytes.substr(at + 12 + n, c));
    at += 12 + n + c;
  }
  return out;
}
// The reverse of packRecords. All lengths are worked out anew, so a content replaced by one of
// another size still gives a well-formed pack.
std::string packBytes(const Records& records) {
  std::string out;
  for (const auto& [name, content] : records)
    out += le32(int32_t(8 + name.size() + content.size())) + le32(int32_t(name.size())) + name +
           le32(int32_t(content.size())) + content;
  return out;
}
// Lowercase hex, two digits for each of the 32 bytes with the high half first: 0xa7 becomes "a7".
// The manifest's record hashes are written in this form.
std::string sha256Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return out;
}

// A small game with three content versions:
//   1: ui/atlas.txt, ui/heroes.txt, old/legacy.txt; game logic A
//   2: ui/atlas.txt changed, event/banner.txt added; game logic A
//   3: event/banner.txt changed, extra/new.txt added; game logic B
class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        run("codesign", {"keygen", "--private", t / "key.pem", "--public", t / "key.pub"}).exitCode,
        0);
    // Each version folder holds the complete content of that version, not the difference from the
    // one before, so unchanged files are repeated in every call.
    version(
        1, {{"ui/atlas.txt", "atlas 1"}, {"ui/heroes.txt", "heroes"}, {"old/legacy.txt", "legacy"}},
        "A");
    version(2,
            {{"ui/atlas.txt", "atlas 2"},
             {"ui/heroes.txt", "heroes"},
             {"old/legacy.txt", "legacy"},
             {"event/banner.txt", "banner 2"}},
            "A");
    version(3,
            {{"ui/atlas.txt", "atlas 2"},
             {"ui/heroes.txt", "heroes"},
             {"old/legacy.txt", "legacy"},
             {"event/banner.txt", "banner 3"},
             {"extra/new.txt", "new in 3"}},
            "B");
    writeFile(t.path() / "packaged/app_manifest.json", R"({"version": "1.0.0"})");
    // A description that builds as it stands; tests change this member and then call build(). In
    // these brace lists the JSON library makes an object when every element is a pair that starts
    // with a string, and an array otherwise. That is why "versions" holds objects while "cdn" and
    // "white_list" hold lists. "log" is a boolean and "log_error" a string on purpose: the build
    // accepts both.
    description = {{"app_versions", {"1.0.0"}},
                   {"cdn", {"http://127.0.0.1:8600/cdn/", "http://localhost:8600/cdn/"}},
                   {"release_roots", {"http://127.0.0.1:8600/cdn/"}},
                   {"versions",
                    {{{"version", 1}, {"folder", "v1"}},
                     {{"version", 2}, {"folder", "v2"}},
                     {{"version", 3}, {"folder", "v3"}}}},
                   {"packaged_files", "packaged"},
                   {"config",
                    {{"log", true},
                     {"log_error", "true"},
                     {"low_device_quit", false},
                     {"fps", false},
                     {"sdk", true},
                     {"gm", false},
                     {"game_frame_rate", 30},
                     {"white_list", {"qa-1", "qa-2"}}}},
                   {"quality", json::parse(R"({"Quality": [{"Quality": "Low", "QualityType": 0,
            "Anti_Aliasing": 0, "Bloom": 0, "ToneMapping": 0, "Vignette": 0, "IONum": 6}],
            "HighScreenHeight": 1920, "HighCPUFre": 2600, "HighSystemMemory": 5500,
            "MidScreenHeight": 1820, "MidCPUFre": 2350, "MidSystemMemory": 4100,
            "LowScreenHeight": 1440, "LowCPUFre": 2100, "LowSystemMemory": 2600,
            "low_device_frequency": 1600, "low_device_memory": 2000,
            "low_device_screen_height": 1280})")}};
  }

  // Writes folder v<n> with the files under res and the script modules under code. Only GameLogic
  // depends on an argument, so it is the one code package that can differ between versions.
  void version(int n, const std::map<std::string, std::string>& files, const std::string& logic) {
    const fs::path dir = t.path() / ("v" + std::to_string(n));
    for (auto& [name, text] : files) writeFile(dir / "res" / name, text);
    for (const char* module : {"GameProtocols", "GameUtils", "GameTable", "DataModels"})
      writeFile(dir / "code" / (std::string(module) + ".lua"), std::string(module) + " = {}\n");
    writeFile(dir / "code/GameLogic.lua", "GameMain = { logic = \"" + logic + "\" }\n");
    // Maps each name in the list to itself, so the metadata has an entry for every one and is the
    // same in all versions.
    json metadata;
    for (std::string_view name : AOTGenericReferences::PatchedAOTAssemblyList)
      metadata[std::string(name)] = name;
    writeFile(dir / "code/metadata.json", metadata.dump());
  }

  // Writes release.json from the current description on every call, so edits made since the last
  // build take effect. The first line is a comment, which the tool has to accept although plain
  // JSON has none. Calling it twice with the same folders is a rebuild over the earlier output.
  tooltest::RunResult build(const std::string& out = "cdn", const std::string& packaged = "pkg") {
    writeFile(t.path() / "release.json", "// the test's release\n" + description.dump(2));
    return run("publish", {"build", t / "release.json", "--out", t / out, "--packaged",
                           t / packaged, "--key", t / "key.pem"});
  }

  // Needs only what the build wrote: neither the description, nor the version folders, nor the
  // private key is passed.
  tooltest::RunResult verify(const std::string& out = "cdn", const std::string& packaged = "pkg") {
    return run("publish", {"verify", t / out, "--packaged", t / packaged});
  }

  TempDir t;
  json description;
};

TEST_F(Publish, PacksAreCumulativeFromEveryBaseAndCodeVersionsFollowChanges) {
  auto r = build();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const fs::path cdn = t.path() / "cdn";
  // The base pack is the whole of version 1: six code packages and its three files, sorted by
  // name.
  EXPECT_EQ(recordNames((cdn / "pack/base/firstzip1.zab").string()),
            (std::vector<std::string>{"aots$bytes.ab", "hotfix$datamodels$bytes.ab",
                                      "hotfix$gamelogic$bytes.ab", "hotfix$gameprotocols$bytes.ab",
                                      "hotfix$gametable$bytes.ab", "hotfix$gameutils$bytes.ab",
                                      "old/legacy.txt", "ui/atlas.txt", "ui/heroes.txt"}));
  // A phone at 1 needs everything changed since 1; one at 2 only what changed since 2.
  EXPECT_EQ(
      recordNames((cdn / "pack/zip/base1/zip3.zab").string()),
      (std::vector<std::string>{"event/banner.txt", "extra/new.txt", kLogic, "ui/atlas.txt"}));
  // ui/atlas.txt is absent here: it changed in version 2, so a phone at 2 already has it. The pack
  // from base 1 carries it although version 3 did not touch it again.
  EXPECT_EQ(recordNames((cdn / "pack/zip/base2/zip3.zab").string()),
            (std::vector<std::string>{"event/banner.txt", "extra/new.txt", kLogic}));
  const std::string pack = readFile(cdn / "pack/zip/base2/zip3.zab");
  // Newest version, size of the pack in bytes, number of records.
  EXPECT_EQ(readFile(cdn / "pack/zip/base2/zipversion.dis"),
            "3|" + std::to_string(pack.size()) + "|3");
  EXPECT_EQ(readFile(cdn / "pack/base/firstzipversion.dis").substr(0, 2), "1|");

  // The packaged folder ships the base version's code and the public key, never the private one.
  const fs::path pkg = t.path() / "pkg";
  // Taken from "release_roots", which has one address, and not from "cdn", which has two.
  EXPECT_EQ(readFile(pkg / "cdn_release.dis"), "http://127.0.0.1:8600/cdn/");
  // The version 1 here matches the version of the base pack. Size and count stay 0 in both
  // packaged records.
  EXPECT_EQ(readFile(pkg / "gameres/zipversion.dis"), "1|0|0");
  EXPECT_EQ(readFile(pkg / "gameres/firstzipversion.dis"), "0|0|0");
  EXPECT_EQ(readFile(pkg / "codesign_public.pem"), readFile(t / "key.pub"));
  EXPECT_TRUE(fs::exists(pkg / "app_manifest.json"));
  // Searches every file of both output trees for the text that marks a private key in PEM form,
  // whatever the file is called.
  for (auto& [name, bytes] : fileTree(pkg)) EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos);
  for (auto& [name, bytes] : fileTree(cdn)) EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos);
  // The packaged logic comes from version 1, so its code version must be 1 although the newest
  // content is 3.
  auto code = run("codesign", {"verify", "--public", t / "key.pub", pkg / "gameres" / kLogic});
  EXPECT_NE(code.out.find("code version 1"), std::string::npos) << code.out;

  // Configuration: switches as strings, the white list as text, the pack roots of each base.
  json config = json::parse(readFile(cdn / "1.0.0/Config.json"));
  // The description gave the boolean true; the written file must hold the text "true". Numbers
  // such as the frame rate stay numbers.
  EXPECT_EQ(config["log"], "true");
  EXPECT_EQ(config["low_device_quit"], "false");
  EXPECT_EQ(config["white_list"], "qa-1,qa-2");
  EXPECT_EQ(config["game_frame_rate"], 30);
  json res = json::parse(readFile(cdn / "1.0.0/Res.json"));
  // All platforms get the same values. The CDN addresses are joined with "|" in the order of the
  // description, and the update list has an entry for each version except the newest, which has
  // nothing to fetch.
  for (const char* section : {"androidres", "iosres", "winres"}) {
    EXPECT_EQ(res[section]["CDN"], "http://127.0.0.1:8600/cdn/|http://localhost:8600/cdn/");
    EXPECT_EQ(res[section]["BaseResUrl"], "pack/base");
    EXPECT_EQ(res[section]["ResUpdateUrl"],
              json::parse(R"([{"BaseVersion": 1, "Res": "pack/zip/base1"},
                              {"BaseVersion": 2, "Res": "pack/zip/base2"}])"));
  }
  EXPECT_TRUE(fs::exists(cdn / "1.0.0/ResWhiteList.json"));
  EXPECT_TRUE(fs::exists(cdn / "1.0.0/Quality.json"));
}

TEST_F(Publish, TheSameInputsGiveTheSameBytesAndARebuildTakesPacksOver) {
  // Separate output folders, so neither build can reuse the other's files. Equal trees show that
  // nothing such as the time or the output path gets into the bytes.
  ASSERT_EQ(build("a", "pa").exitCode, 0);
  ASSERT_EQ(build("b", "pb").exitCode, 0);
  EXPECT_EQ(fileTree(t.path() / "a"), fileTree(t.path() / "b"));
  EXPECT_EQ(fileTree(t.path() / "pa"), fileTree(t.path() / "pb"));

  // Nothing has changed since the first build into this folder, so its three packs are kept: the
  // base pack and the update packs from 1 and from 2.
  auto again = build("a", "pa");
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_NE(again.out.find("0 packs written, 3 taken over unchanged"), std::string::npos)
      << again.out;
  // Taking packs over must give the same tree as building them from nothing, and b is still such a
  // tree.
  EXPECT_EQ(fileTree(t.path() / "a"), fileTree(t.path() / "b"));

  // A changed input is noticed through the cache and only its packs are written again.
  writeFile(t.path() / "v3/res/extra/new.txt", "new in 3, fixed");
  // extra/new.txt exists in version 3 alone. Both update packs contain it and are written again,
  // while the base pack of version 1 does not and is taken over.
  auto changed = build("a", "pa");
  ASSERT_EQ(changed.exitCode, 0) << changed.out;
  EXPECT_NE(changed.out.find("2 packs written, 1 taken over unchanged"), std::string::npos)
      << changed.out;
  EXPECT_EQ(verify("a", "pa").exitCode, 0);
}

TEST_F(Publish, AFileDeletedByALaterVersionIsRefusedUnlessKept) {
  ASSERT_EQ(build().exitCode, 0);
  // Remembers the published tree, to show later that the refused build changed none of it.
  const auto before = fileTree(t.path() / "cdn");
  // Removed from versions 2 and 3 but still in 1, so a phone that installed version 1 would go on
  // holding a file the newest version no longer has.
  fs::remove(t.path() / "v2/res/old/legacy.txt");
  fs::remove(t.path() / "v3/res/old/legacy.txt");
  auto refused = build();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("\"old/legacy.txt\" is in version 1 but not in version 3"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(fileTree(t.path() / "cdn"), before) << "a refused build must leave the tree alone";

  // Listing the file turns the refusal into a warning, and the build goes through.
  description["keep_deleted"] = {"old/legacy.txt"};
  auto kept = build();
  EXPECT_EQ(kept.exitCode, 0) << kept.out;
  EXPECT_NE(kept.out.find("warning: \"old/legacy.txt\""), std::string::npos) << kept.out;

  // A kept file may not stand where the newest version needs a folder.
  writeFile(t.path() / "v3/res/old/legacy.txt/inside.txt", "now a folder");
  // The newest version now has old/legacy.txt as a folder while the description still asks to keep
  // a file of that name. Both cannot exist on one device, so the keep list does not help.
  auto clash = build();
  EXPECT_EQ(clash.exitCode, 1);
  EXPECT_NE(clash.out.find("it cannot be kept"), std::string::npos) << clash.out;
}

TEST_F(Publish, BadDescriptionsAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    const char* message;
  };
  // Each edit spoils one thing in a good description. The third version number becomes 2, which
  // makes the list 1, 2, 2, so an equal number is refused just like a falling one.
  const std::vector<Case> cases = {
      {"misspelt key", [](json& d) { d["config"]["frame_rate"] = 30; },
       "unknown key \"frame_rate\""},
      {"root without slash", [](json& d) { d["cdn"] = {"http://h/cdn"}; }, "does not end in \"/\""},
      {"release root not an address", [](json& d) { d["release_roots"] = {"ftp://h/"}; },
       "is not an http:// or https:// address"},
      {"versions out of order", [](json& d) { d["versions"][2]["version"] = 2; }, "oldest first"},
      {"a switch that is no switch", [](json& d) { d["config"]["gm"] = "yes"; },
       "\"gm\" must be true or false"},
      {"quality number", [](json& d) { d["quality"]["HighCPUFre"] = "fast"; },
       "\"HighCPUFre\" is not a whole number"},
  };
  // Restored before every case, so each build sees a single mistake and the message can be tied to
  // it.
  const json good = description;
  for (const Case& c : cases) {
    description = good;
    c.edit(description);
    auto r = build();
    // A bad description is exit code 2, while content that cannot be released is 1.
    EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
  }
}

TEST_F(Publish, AFolderItDidNotWriteIsNeverReplaced) {
  // The output folder exists and holds something that no build put there.
  writeFile(t.path() / "cdn/notes.txt", "the team's notes");
  auto r = build();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("not a folder a build wrote"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(t.path() / "cdn/notes.txt"), "the team's notes");
  // The packaged folder was free to use, yet it is not created: both outputs must be accepted
  // before either is written.
  EXPECT_FALSE(fs::exists(t.path() / "pkg"));
}

TEST_F(Publish, UnsafeNamesAndTheKeyInABuildFolderAreRefused) {
  // A backslash is an ordinary character in a file name on this system, so the file can be
  // created, but a pack may not carry such a name.
  writeFile(t.path() / "v3/res/ui/back\\slash.txt", "x");
  auto r = build();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("cannot be released"), std::string::npos) << r.out;
  // Removed again so that the next refusal can have no other cause than the key.
  fs::remove(t.path() / "v3/res/ui/back\\slash.txt");

  // Puts the key among the files of version 2, where it would be up for publishing.
  fs::copy_file(t / "key.pem", t / "v2/res/key.pem");
  // Calls the tool directly because build() passes the key outside the version folders. It relies
  // on the release.json that the build() call above wrote.
  auto key = run("publish", {"build", t / "release.json", "--out", t / "cdn", "--packaged",
                             t / "pkg", "--key", t / "v2/res/key.pem"});
  EXPECT_EQ(key.exitCode, 1);
  EXPECT_NE(key.out.find("is the signing key"), std::string::npos) << key.out;
  // Holds for both refused builds: neither got as far as creating the output folder.
  EXPECT_FALSE(fs::exists(t.path() / "cdn"));
}

TEST_F(Publish, PackagedFilesThatAreNoPlainFilesAreRefusedByName) {
  // The targets of the links lie beside the packaged folder, not inside it, so following a link
  // would publish something from elsewhere on the machine.
  writeFile(t.path() / "outside/secret.txt", "a file of the machine");
  fs::create_directories(t.path() / "outside/folder");
  struct Case {
    const char* entry;
    // Creates the entry at the given path in the packaged folder. The loop removes it after the
    // build.
    std::function<void(const fs::path& at)> plant;
  };
  // A link to a file, a link to a folder, a link to nothing, and a pipe. Opening a pipe that has
  // no writer can block for good, so the kind of entry has to be checked before its content is
  // read.
  const std::vector<Case> cases = {
      {"system.txt", [&](const fs::path& at) { fs::create_symlink(t / "outside/secret.txt", at); }},
      {"folder",
       [&](const fs::path& at) { fs::create_directory_symlink(t / "outside/folder", at); }},
      {"dangling", [&](const fs::path& at) { fs::create_symlink(t / "outside/none", at); }},
      {"deep/pipe",
       [](const fs::path& at) {
         // The pipe lies one folder down, which shows that nested entries are checked as well.
         fs::create_directories(at.parent_path());
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const fs::path at = t.path() / "packaged" / c.entry;
    c.plant(at);
    auto r = build();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The message must give the path of the entry itself, not of the file that a link points to.
    EXPECT_NE(r.out.find(at.string() + ": not a plain file (links are not published)"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(t.path() / "pkg"));
    // Removes the link and leaves its target alone, so that the next case is refused for its own
    // entry.
    fs::remove(at);
  }
  // With the planted entries gone the same folder builds, which shows that they were the reason
  // for the refusals.
  ASSERT_EQ(build().exitCode, 0);
  EXPECT_EQ(readFile(t.path() / "pkg/app_manifest.json"), R"({"version": "1.0.0"})");
  auto ok = verify();
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  // A link put into a packaged folder after the build is caught too.
  fs::create_symlink(t / "outside/secret.txt", t.path() / "pkg/system.txt");
  // verify must look at the entries of the packaged folder as it is now, since the build saw none
  // of this.
  auto linked = verify();
  EXPECT_EQ(linked.exitCode, 1) << linked.out;
  EXPECT_NE(linked.out.find("pkg/system.txt: not a plain file"), std::string::npos) << linked.out;
}

TEST_F(Publish, VerifyCatchesEachFaultWithItsOwnMessage) {
  // Built once and copied for every case, because a build is the slow part. The copy is spoilt and
  // this tree stays good.
  ASSERT_EQ(build("good", "pkg").exitCode, 0);
  auto ok = verify("good");
  ASSERT_EQ(ok.exitCode, 0) << ok.out;
  // A second, valid key pair. Its public half stands in for the wrong key in the signature case.
  ASSERT_EQ(run("codesign", {"keygen", "--private", t / "other.pem", "--public", t / "other.pub"})
                .exitCode,
            0);

  struct Case {
    const char* what;
    std::function<void(const fs::path& cdn)> spoil;
    const char* message;
  };
  // Applies one change to a JSON file and writes it back, so the rest of the document keeps its
  // values.
  auto editJson = [](const fs::path& file, const std::function<void(json&)>& edit) {
    json doc = json::parse(readFile(file));
    edit(doc);
    writeFile(file, doc.dump(2));
  };
  const std::vector<Case> cases = {
      {"a tampered pack byte",
       [](const fs::path& cdn) {
         std::string pack = readFile(cdn / "pack/zip/base2/zip3.zab");
         // The size stays the same, so the version record still agrees and the change can be found
         // only by looking at the content.
         pack[pack.size() - 2] ^= 1;  // inside the last record's content
         writeFile(cdn / "pack/zip/base2/zip3.zab", pack);
       },
       "does not hold the bytes that were published"},
      {"a record that does not match its pack",
       [](const fs::path& cdn) {
         // The pack is left as it is. Its record claims one byte too many, with the right count of
         // 4, so the size alone is wrong.
         std::string pack = readFile(cdn / "pack/zip/base1/zip3.zab");
         writeFile(cdn / "pack/zip/base1/zipversion.dis",
                   "3|" + std::to_string(pack.size() + 1) + "|4");
       },
       "pack/zip/base1/zipversion.dis: says"},
      {"a signature made with another key",
       [&](const fs::path& cdn) { fs::copy_file(t / "other.pub", cdn / "other.pub"); },
       "the launcher refuses it"},
      {"a missing platform section",
       [&](const fs::path& cdn) {
         editJson(cdn / "1.0.0/Res.json", [](json& d) { d.erase("iosres"); });
       },
       "1.0.0/Res.json: no \"iosres\" section"},
      {"a switch written as a boolean",
       [&](const fs::path& cdn) {
         // A boolean here is what a description may hold, but the published file must carry the
         // text "true".
         editJson(cdn / "1.0.0/Config.json", [](json& d) { d["log"] = true; });
       },
       "\"log\" is the JSON literal true"},
      {"an unsafe record name",
       [](const fs::path& cdn) {
         const fs::path p = cdn / "pack/zip/base2/zip3.zab";
         std::string pack = readFile(p);
         // Appends a well-formed record whose name climbs out of the target folder. The version
         // record is rewritten with the new size and 3 + 1 = 4 records, so that those two agree
         // with the pack.
         const std::string name = "../../escape.txt", content = "x";
         pack += le32(int32_t(8 + name.size() + content.size())) + le32(int32_t(name.size())) +
                 name + le32(int32_t(content.size())) + content;
         writeFile(p, pack);
         writeFile(cdn / "pack/zip/base2/zipversion.dis",
                   "3|" + std::to_string(pack.size()) + "|4");
       },
       "refused record name ../../escape.txt"},
  };
  for (const Case& c : cases) {
    const fs::path copy = t.path() / "spoilt";
    // Clears the previous case's copy, so faults do not add up and files added by one case do not
    // reach the next.
    fs::remove_all(copy);
    fs::copy(t.path() / "good", copy, fs::copy_options::recursive);
    c.spoil(copy);
    std::vector<std::string> args = {"verify", copy.string(), "--packaged", t / "pkg"};
    // other.pub in the copy marks the signature case. The packages are untouched there; verify is
    // given the other public key instead of the packaged folder, and signatures made with key.pem
    // do not match it.
    if (fs::exists(copy / "other.pub"))
      args = {"verify", copy.string(), "--public", t / "other.pub"};
    auto r = run("publish", args);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
  }

  // A packaged version above the base pack's sends fresh installs past changes they lack.
  writeFile(t.path() / "pkg/gameres/zipversion.dis", "2|0|0");
  // The packaged folder now claims version 2 while the base pack still brings version 1. An
  // install that counts as 2 is offered the pack from base 2, which lacks the ui/atlas.txt changed
  // in version 2.
  auto ahead = verify("good");
  EXPECT_EQ(ahead.exitCode, 1);
  EXPECT_NE(ahead.out.find("a fresh install would miss the files changed since"), std::string::npos)
      << ahead.out;
}

TEST_F(Publish, VerifyNeedsTheManifestAndCatchesCodeRolledBackOrSwapped) {
  ASSERT_EQ(build("good", "pkg").exitCode, 0);
  // What a tamperer rewrites so that every record agrees: the pack, its version record and
  // the manifest's hashes.
  auto replaceRecord = [](const fs::path& cdn, const std::string& relative, const std::string& name,
                          const std::string& content) {
    // Swaps the content of one record in a published pack. A name that the pack does not hold
    // would leave it unchanged.
    Records records = packRecords((cdn / relative).string());
    for (auto& [n, c] : records)
      if (n == name) c = content;
    const std::string pack = packBytes(records);
    writeFile(cdn / relative, pack);
    // Fits the update packs, whose record is called zipversion.dis and whose version is 3. The
    // base pack keeps its record under another name.
    const fs::path record = (cdn / relative).parent_path() / "zipversion.dis";
    writeFile(record, "3|" + std::to_string(pack.size()) + "|" + std::to_string(records.size()));
    json manifest = json::parse(readFile(cdn / "publish-manifest.json"));
    // The manifest lists hashes by pack path and then by record name, so the one entry for the
    // swapped content is brought into line.
    manifest["packs"][relative]["records"][name] = sha256Of(content);
    writeFile(cdn / "publish-manifest.json", manifest.dump(1));
  };
  const fs::path good = t.path() / "good";
  // The signed logic package of version 1, taken from the base pack. An empty result means it was
  // not found, which the assertions below turn into a failure before any case uses it.
  const std::string logic1 = [&] {
    for (const auto& [n, c] : packRecords((good / "pack/base/firstzip1.zab").string()))
      if (n == kLogic) return c;
    return std::string();
  }();
  // The signed logic package of version 3. The pack from base 2 holds it because the logic changed
  // between 2 and 3.
  const std::string logic3 = [&] {
    for (const auto& [n, c] : packRecords((good / "pack/zip/base2/zip3.zab").string()))
      if (n == kLogic) return c;
    return std::string();
  }();
  ASSERT_FALSE(logic1.empty());
  ASSERT_FALSE(logic3.empty());

  struct Case {
    const char* what;
    std::function<void(const fs::path& cdn, const fs::path& pkg)> spoil;
    std::vector<std::string> extra;  // verify's further options
    // Not every case is a failure: an accepted tree gives 0 and the message is then a warning.
    int exitCode;
    const char* message;
  };
  // Deleting the manifest would switch off the checks that rest on it, so its absence is an error
  // unless the caller says that the tree is older than manifests.
  const std::vector<Case> cases = {
      {"the manifest deleted",
       [](const fs::path& cdn, const fs::path&) { fs::remove(cdn / "publish-manifest.json"); },
       {},
       1,
       "publish-manifest.json: missing: every build writes one"},
      {"the manifest deleted, the tree older than manifests",
       [](const fs::path& cdn, const fs::path&) { fs::remove(cdn / "publish-manifest.json"); },
       {"--predates-manifests"},
       0,
       "warning: publish-manifest.json: missing"},
      {"a pack for installs at 2 bringing the logic of 1 back",
       [&](const fs::path& cdn, const fs::path&) {
         // The old package was really signed with this key and for this name, and all records
         // agree with it. What gives it away is its code version: a pack for installs at 2 must
         // bring one above 2, and this is 1.
         replaceRecord(cdn, "pack/zip/base2/zip3.zab", kLogic, logic1);
       },
       {},
       1,
       "carries code version 1, not above 2"},
      {"the packaged logic swapped for version 3's",
       [&](const fs::path&, const fs::path& pkg) { writeFile(pkg / "gameres" / kLogic, logic3); },
       {},
       1,
       "is not the code package the release ships"},
      {"a manifest without the packaged code packages",
       [](const fs::path& cdn, const fs::path&) {
         // Without this list a swapped package like the one above could not be noticed, so a
         // manifest that lacks it is refused.
         json manifest = json::parse(readFile(cdn / "publish-manifest.json"));
         manifest.erase("packaged");
         writeFile(cdn / "publish-manifest.json", manifest.dump(1));
       },
       {},
       1,
       "lists no packaged code packages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both trees are copied, since some cases spoil the published folder and others the packaged
    // one.
    const fs::path cdn = t.path() / "spoilt", pkg = t.path() / "spoilt-pkg";
    fs::remove_all(cdn);
    fs::remove_all(pkg);
    fs::copy(good, cdn, fs::copy_options::recursive);
    fs::copy(t.path() / "pkg", pkg, fs::copy_options::recursive);
    c.spoil(cdn, pkg);
    std::vector<std::string> args = {"verify", cdn.string(), "--packaged", pkg.string()};
    // Adds the options of this case, such as --predates-manifests, to the usual command.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run("publish", args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST_F(Publish, PlanNamesThePacksAPhoneAtEachVersionDownloads) {
  ASSERT_EQ(build().exitCode, 0);
  const fs::path cdn = t.path() / "cdn";
  // The size on disk as text, so that the expected line follows the pack that was built and holds
  // no fixed number.
  auto size = [&](const char* pack) { return std::to_string(fs::file_size(cdn / pack)); };
  struct Case {
    int from;
    std::vector<std::string> packs;
  };
  // A phone at 0 needs the base pack, which brings it to 1, and then the update from 1 to 3.
  // Phones at 1 or 2 need one cumulative pack each, and a phone at 3 needs none.
  for (const Case& c :
       {Case{0, {"pack/base/firstzip1.zab", "pack/zip/base1/zip3.zab"}},
        Case{1, {"pack/zip/base1/zip3.zab"}}, Case{2, {"pack/zip/base2/zip3.zab"}}, Case{3, {}}}) {
    auto r = run("publish", {"plan", cdn.string(), "--from", std::to_string(c.from)});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const auto& pack : c.packs)
      EXPECT_NE(r.out.find("  " + pack + "  version "), std::string::npos) << c.from << r.out;
    // Stops at "pack" so that it matches both "1 pack" and "2 packs". For version 3 it expects a
    // total of 0.
    EXPECT_NE(r.out.find("total: " + std::to_string(c.packs.size()) + " pack"), std::string::npos)
        << r.out;
  }
  auto one = run("publish", {"plan", cdn.string(), "--from", "2"});
  EXPECT_NE(one.out.find(size("pack/zip/base2/zip3.zab") + " bytes  3 records  dialog size \"0\""),
            std::string::npos)
      << one.out;
}

// Takes the path of a new user: make a key, run init, then build and verify with nothing edited.
// The generated description and its sample files have to work as they are.
TEST(PublishInit, WritesADescriptionThatBuildsAndVerifies) {
  TempDir t;
  ASSERT_EQ(run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "k.pub"}).exitCode,
            0);
  auto init = run("publish", {"init", t / "game"});
  ASSERT_EQ(init.exitCode, 0) << init.out;
  // The description exists now, so a second init into the same folder is refused and edits made to
  // it are kept.
  EXPECT_EQ(run("publish", {"init", t / "game"}).exitCode, 2)
      << "init never replaces a description";
  // The generated description carries comments, so the build that follows also shows that they are
  // accepted.
  EXPECT_NE(readFile(t / "game/release.json").find("// "), std::string::npos);
  auto b = run("publish", {"build", t / "game/release.json", "--out", t / "cdn", "--packaged",
                           t / "pkg", "--key", t / "k.pem"});
  ASSERT_EQ(b.exitCode, 0) << b.out;
  auto v = run("publish", {"verify", t / "cdn", "--packaged", t / "pkg"});
  EXPECT_EQ(v.exitCode, 0) << v.out;
  // Help must work for each command without its other arguments, and must show the usage of that
  // command.
  for (const char* command : {"init", "build", "verify", "plan"}) {
    auto help = run("publish", {command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find(std::string("usage: publish ") + command), std::string::npos);
  }
}

}  // namespace
