/*
 * Tests loading text by path from the streaming assets folder, and writing and reading asset
 * packages. A package is built by AssetPackageWriter and then opened at a given offset, either
 * from its file or from bytes already in memory, and both ways must give the same answers. Lookups
 * return optionals, so the tests keep an asset that is empty apart from one that does not exist.
 * The files lie under the root folder of the shared temp-folder fixture.
 */
#include "engine/io/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/io/asset_package.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "io/temp_folder.h"

namespace {

using engine::AssetKind;
using engine::AssetPackage;
using engine::AssetPackageWriter;
using engine::Files;

using TempFolder = TempFolderTest;

class ResourcesTest : public TempFolder {
 protected:
  // The streaming assets path is set on this engine's application, so the engine has to exist
  // before a test loads anything.
  engine::Engine e;
};

TEST_F(ResourcesTest, LoadsByPathWithOrWithoutExtension) {
  e.application().setStreamingAssetsPath(root + "/packaged");
  ASSERT_TRUE(Files::createFolders(root + "/packaged/config/English"));
  ASSERT_TRUE(Files::writeText(root + "/packaged/config/lan_config.xml", "<lan/>"));
  ASSERT_TRUE(Files::writeText(root + "/packaged/config/English/init_string", "hello"));
  // This file really exists next to the packaged folder, so "../secret" would find it if paths
  // could climb out. The refusal below is therefore not just a file that is missing.
  ASSERT_TRUE(Files::writeText(root + "/secret", "outside"));

  EXPECT_EQ(engine::Resources::loadText("config/lan_config").value_or("?"), "<lan/>");
  EXPECT_EQ(engine::Resources::loadText("config/lan_config.xml").value_or("?"), "<lan/>");
  EXPECT_EQ(engine::Resources::loadText("config/English/init_string").value_or("?"), "hello");
  // "config/lan" is a mere beginning of a file name and "config" is a folder, so neither may
  // match. The last path starts inside the folder and climbs out halfway.
  for (const char* missing : {"config/none", "config/lan", "nowhere/lan_config", "", "config",
                              "../secret", "/etc/hostname", "config/../../secret"})
    EXPECT_FALSE(engine::Resources::loadText(missing).has_value()) << missing;
}

class AssetPackageTest : public TempFolder {};

TEST_F(AssetPackageTest, RoundTripAtAContentOffset) {
  std::vector<uint8_t> module(5000);
  // The product is cut to one byte, so i = 9 gives 279 - 256 = 23. The pattern runs through all
  // 256 byte values, zero included, which would expose any treatment of the data as a C string.
  for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 31);
  AssetPackageWriter w;
  w.add("GameLogic", module, AssetKind::Text);
  w.addText("note", "text ünïcode");
  w.add("empty", {});
  std::string path = root + "/gamelogic$bytes.ab";
  // These 64 bytes stand in front of the package, so its content starts at offset 64, the offset
  // passed to open() below.
  std::vector<uint8_t> header(64, 0xEE);
  ASSERT_TRUE(w.write(path, 64, header));
  // build() is called again after write() and must still give the package alone, without the
  // header.
  EXPECT_EQ(Files::length(path), static_cast<int64_t>(64 + w.build().size()));

  auto pkg = AssetPackage::open(path, 64);
  ASSERT_TRUE(pkg);
  // Names come back in the order they were added, in their original case.
  EXPECT_EQ(pkg->names(), (std::vector<std::string>{"GameLogic", "note", "empty"}));
  EXPECT_EQ(pkg->loadBytes("GameLogic"), module);
  EXPECT_EQ(pkg->loadBytes("gamelogic"), module);  // case-insensitive fallback
  EXPECT_EQ(pkg->loadText("note").value_or("?"), "text ünïcode");
  EXPECT_EQ(pkg->kind("note"), AssetKind::Text);
  EXPECT_EQ(pkg->kind("empty"), AssetKind::Binary);
  // The fallback holds one byte, so a missing asset would give {1} and fail; an empty one gives no
  // bytes.
  EXPECT_EQ(pkg->loadBytes("empty").value_or(std::vector<uint8_t>{1}), std::vector<uint8_t>{});
  EXPECT_FALSE(pkg->loadText("GameMain").has_value());
  EXPECT_FALSE(pkg->contains("GameMain"));
  pkg->unload();
  // The package object outlives unload(), but its assets can no longer be read.
  EXPECT_FALSE(pkg->loadText("note").has_value());

  // The same file read from the wrong offset is not a package.
  EXPECT_FALSE(AssetPackage::open(path, 0));
  // 1 << 20 is 1,048,576, far past the end of this file of little more than 5000 bytes.
  EXPECT_FALSE(AssetPackage::open(path, 1 << 20));
}

TEST_F(AssetPackageTest, DamagedOrMissingFilesAreRefused) {
  AssetPackageWriter w;
  w.addText("a", std::string(100, 'a'));
  // Each case below starts from its own copy of these valid bytes and differs in one kind of
  // damage, so a refusal can be traced to it.
  std::vector<uint8_t> good = w.build();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"truncated index", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"bad magic",
       [&] {
         auto b = good;
         b[0] = 'X';
         return b;
       }()},
      {"huge count",
       [&] {
         auto b = good;
         b[11] = 0x7F;
         return b;
       }()},
  };
  for (auto& c : cases) {
    std::string path = root + "/p";
    ASSERT_TRUE(Files::writeAll(path, c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(AssetPackage::open(path, 0)) << c.what;
    // The same bytes go through the file and the memory path, since both must refuse them.
    EXPECT_FALSE(AssetPackage::openBytes(c.bytes, 0, c.what)) << c.what;
  }
  EXPECT_FALSE(AssetPackage::open(root + "/missing.ab", 64));
}

TEST_F(AssetPackageTest, EmptyAssetsReadAsNoBytesFromFileAndMemory) {
  AssetPackageWriter w;
  // Empty assets stand at both ends because a range check that demands at least one byte would
  // trip there, above all at the end of the data.
  w.add("first", {});
  w.addText("middle", "m");
  w.add("last", {});
  const std::string path = root + "/empty.ab";
  ASSERT_TRUE(w.write(path, 64));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Files::readAll(path, bytes));
  // The bytes are the whole file with its first 64 included, so both sources use the same offset.
  std::unique_ptr<AssetPackage> sources[] = {AssetPackage::open(path, 64),
                                             AssetPackage::openBytes(bytes, 64, path)};
  for (auto& pkg : sources) {
    ASSERT_TRUE(pkg);
    for (const char* name : {"first", "last"}) {
      EXPECT_EQ(pkg->loadBytes(name).value_or(std::vector<uint8_t>{1}), std::vector<uint8_t>{})
          << name;
      // Text needs its own check: the fallback "?" shows up if the empty asset is taken for a
      // missing one.
      EXPECT_EQ(pkg->loadText(name).value_or("?"), "") << name;
    }
    EXPECT_EQ(pkg->loadText("middle").value_or("?"), "m");
  }
}

TEST_F(AssetPackageTest, PackageInMemoryReadsOnlyItsOwnBytes) {
  // What was read (and checked) once is what loads, whatever happens to the file later.
  AssetPackageWriter w;
  w.addText("GameLogic", "GameMain = {}");
  std::string path = root + "/logic.ab";
  ASSERT_TRUE(w.write(path, 64, std::vector<uint8_t>(64, 0xAB)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Files::readAll(path, bytes));
  auto pkg = AssetPackage::openBytes(bytes, 64, path);
  ASSERT_TRUE(pkg);
  AssetPackageWriter other;
  other.addText("GameLogic", "GameMain = { evil = true }");
  // The file at the same path now holds a valid package with other text. The old text below shows
  // that the open package does not go back to the file.
  ASSERT_TRUE(other.write(path, 64));
  EXPECT_EQ(pkg->loadText("GameLogic").value_or("?"), "GameMain = {}");
  // The path passed to openBytes is kept as the package's name even though nothing is read from
  // there.
  EXPECT_EQ(pkg->path(), path);
  pkg->unload();
  EXPECT_FALSE(pkg->loaded());
  EXPECT_FALSE(pkg->loadText("GameLogic").has_value());
}

TEST_F(AssetPackageTest, EmptyAssetLoadsAsEmptyFromFileAndMemory) {
  AssetPackageWriter w;
  w.addText("empty", "");
  w.addText("after", "x");
  std::string path = root + "/empty.ab";
  ASSERT_TRUE(w.write(path, 64));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Files::readAll(path, bytes));
  // The lambda takes over the package and destroys it on return, so the file version is gone
  // before the memory version is checked.
  auto check = [](std::unique_ptr<AssetPackage> pkg) {
    ASSERT_TRUE(pkg);
    // An empty optional does not equal an optional that holds "", so this comparison needs no
    // fallback value.
    EXPECT_EQ(pkg->loadText("empty"), std::optional<std::string>(""));
    EXPECT_EQ(pkg->loadText("after"), std::optional<std::string>("x"));
  };
  check(AssetPackage::open(path, 64));
  check(AssetPackage::openBytes(bytes, 64, path));
}

}  // namespace
