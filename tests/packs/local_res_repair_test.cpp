/*
 * Checks the order in which the local resource folder is removed: version files first, then a
 * sync, then the resources. A hook takes the place of the sync, records what is on disk at that
 * moment and returns the answer a test chose. Comparing that record with the final state shows on
 * which side of the sync each deletion happened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/io/file_sync.h"
#include "packs/LocalResRepair.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;

struct SyncSeen {
  std::vector<std::string> folders;
  std::set<std::string> filesLeft;  // below the root, when the sync ran
};

class LocalResRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder holds four files: two version files and two resources.
    root_ = dir_.path() / "Res1.0";
    for (const char* name : {"zipversion.dis", "firstzipversion.dis"})
      tooltest::writeFile(root_ / name, "7|0|0");
    tooltest::writeFile(root_ / "ui/atlas.ab", "atlas");
    tooltest::writeFile(root_ / "a/b/c.txt", "deep");
  }
  // The hook captures this fixture, so it must not outlive it.
  void TearDown() override { engine::SyncBatch::setHook(nullptr); }

  // Stands in for the system's sync, answering `answer`; records what the disk held then.
  void watchSyncs(engine::FileStatus answer) {
    engine::SyncBatch::setHook(
        [this, answer](const std::vector<std::string>&, const std::vector<std::string>& folders) {
          SyncSeen seen{folders, {}};
          // The tree is read inside the hook, because after the call the resources may be gone as
          // well.
          for (const auto& [name, content] : tooltest::fileTree(root_)) seen.filesLeft.insert(name);
          syncs_.push_back(seen);
          return answer;
        });
  }

  tooltest::TempDir dir_;
  fs::path root_;
  std::vector<SyncSeen> syncs_;
};

TEST_F(LocalResRepairTest, VersionFilesGoDurablyBeforeAnyResource) {
  watchSyncs({});
  std::string why;
  ASSERT_TRUE(RemoveLocalResRoot(root_.string(), &why)) << why;
  ASSERT_EQ(syncs_.size(), 1u);
  // The root itself is synced, since removing a file changes the folder that lists it.
  EXPECT_EQ(syncs_[0].folders, std::vector<std::string>{root_.string()});
  // A cut at the sync leaves every resource and no version file.
  EXPECT_EQ(syncs_[0].filesLeft, (std::set<std::string>{"a/b/c.txt", "ui/atlas.ab"}));
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(LocalResRepairTest, AFailedSyncStopsBeforeTheResources) {
  watchSyncs(engine::FileStatus::fromErrno(EIO, "sync " + root_.string(), true));
  std::string why;
  EXPECT_FALSE(RemoveLocalResRoot(root_.string(), &why));
  EXPECT_NE(why.find("sync"), std::string::npos) << why;
  // Both resources remain while the version files are already gone.
  EXPECT_EQ(tooltest::fileTree(root_).size(), 2u);
  EXPECT_FALSE(fs::exists(root_ / "zipversion.dis"));
}

TEST_F(LocalResRepairTest, ARootThatIsALinkLosesTheLinkOnly) {
  const fs::path outside = dir_.path() / "outside";
  fs::rename(root_, outside);
  fs::create_directory_symlink(outside, root_);
  watchSyncs({});
  ASSERT_TRUE(RemoveLocalResRoot(root_.string(), nullptr));
  // symlink_status looks at the link itself; a plain exists() would follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_)));
  EXPECT_EQ(tooltest::fileTree(outside).size(), 4u);
  // A root that does not exist counts as removed, and the reason pointer may be null.
  EXPECT_TRUE(RemoveLocalResRoot((dir_.path() / "missing").string(), nullptr));
}

}  // namespace
