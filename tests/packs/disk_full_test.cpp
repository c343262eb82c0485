// Storage that fills up during download and during release. Needs a small tmpfs, which the
// test mounts itself when it runs as root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "pack_env.h"

using namespace packtest;
using tooltest::readFile;
using tooltest::writeFile;

namespace {

// Mounts a tmpfs for its own lifetime. The constructor does not throw: mounted() tells whether it
// worked and why() gives the reason for a skip. Declare it after the PackEnv whose folder it
// covers, so that it is unmounted before that environment is destroyed.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    if (geteuid() != 0) {
      why_ = "not running as root";
      return;
    }
    std::string options = "size=" + size;
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

const Files kPrevious = {{"a.bin", "old a"}, {"keep.txt", "kept"}};

void installPrevious(PackEnv& env) {
  for (const auto& [name, content] : kPrevious) writeFile(env.localRoot() / name, content);
  // The first field is the installed version, so a published 7 counts as newer. kPrevious leaves
  // this file out, which is why the tree comparisons skip it and it is read separately.
  writeFile(env.localRoot() / "zipversion.dis", "5|0|0");
}

}  // namespace

TEST(ZipUpdaterDiskFull, DuringDownloadGivesWriteErrorAndKeepsThePreviousVersion) {
  PackEnv env;
  std::string pack = env.publish(7, {{"a.bin", pattern(400000, 2)}, {"z.txt", "z"}});
  // The mount hides what was in the folder, so installPrevious has to come after it. The CDN
  // folder lies outside, so the published pack takes none of the 96k.
  SmallDisk disk(env.persistent, "96k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  installPrevious(env);
  engine::CdnServer server({.root = env.cdn.string()});
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  UpdaterProbe p(env);
  p.prepare({server.baseUrl() + "/res"});
  EXPECT_EQ(p.update(), "write:2014");
  EXPECT_EQ(tree(env.localRoot(), {"zipversion.dis", "TempZabFile"}), kPrevious);
  EXPECT_EQ(readFile(env.localRoot() / "zipversion.dis"), "5|0|0");
  std::string held = readFile(env.tempPack(7));
  EXPECT_LT(held.size(), pack.size());
  // What was written before the disk filled must be an exact prefix of the pack, or a later resume
  // would build on wrong bytes.
  EXPECT_EQ(held, pack.substr(0, held.size()));
}

TEST(ZipUpdaterDiskFull, DuringReleaseGivesReleaseWriteErrorAndKeepsThePreviousVersion) {
  PackEnv env;
  std::string pack = env.publish(7, {{"a.bin", pattern(100000, 4)}, {"z.txt", "z"}});
  // 152k is 155,648 bytes: room for the pack with its 100,000 bytes of a.bin, but not for a
  // second, released copy of them.
  SmallDisk disk(env.persistent, "152k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  installPrevious(env);
  // The whole pack is already held, so the release starts at once and fills the disk.
  writeFile(env.tempPack(7), pack);
  // Reading the file back proves that the pack did fit, so the failure below comes from the
  // release and not from this setup.
  ASSERT_EQ(readFile(env.tempPack(7)), pack);
  engine::CdnServer server({.root = env.cdn.string()});
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  UpdaterProbe p(env);
  p.prepare({server.baseUrl() + "/res"});
  // With nothing left to download, the release runs within the check, and its error arrives in
  // place of "check:true".
  EXPECT_EQ(p.check(), "write:2009");
  EXPECT_EQ(p.updater->LoadState(), 0);
  EXPECT_EQ(tree(env.localRoot(), {"zipversion.dis", "TempZabFile"}), kPrevious);
  EXPECT_EQ(readFile(env.localRoot() / "zipversion.dis"), "5|0|0");
  EXPECT_TRUE(fs::exists(env.tempPack(7)));  // kept: the pack itself is sound
}
