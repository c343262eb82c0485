#include "engine/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "io/temp_folder.h"

namespace {

using engine::File;
using engine::FileError;
using engine::FileMode;
using engine::Files;

using FilesTest = TempFolderTest;

TEST_F(FilesTest, ReadWriteOpenKeepsContentAndSeeksAnywhere) {
  std::string path = root + "/pack.zab";
  ASSERT_TRUE(Files::writeText(path, "0123456789"));
  File f;
  ASSERT_TRUE(f.open(path, FileMode::ReadWrite));
  EXPECT_EQ(f.length(), 10);  // not truncated
  ASSERT_TRUE(f.seek(f.length()));
  ASSERT_TRUE(f.write("abc", 3));
  ASSERT_TRUE(f.seek(4));
  ASSERT_TRUE(f.write("X", 1));
  EXPECT_EQ(f.position(), 5);
  ASSERT_TRUE(f.flush());
  ASSERT_TRUE(f.close());

  std::string text;
  ASSERT_TRUE(Files::readText(path, text));
  EXPECT_EQ(text, "0123X56789abc");
  EXPECT_EQ(Files::length(path), 13);

  ASSERT_TRUE(f.open(path, FileMode::Read));
  ASSERT_TRUE(f.seek(11));
  char buf[16];
  size_t got = 0;
  ASSERT_TRUE(f.read(buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "bc");
  ASSERT_TRUE(f.read(buf, sizeof buf, got));
  EXPECT_EQ(got, 0u);  // end of file
}

TEST_F(FilesTest, FailuresAreToldApart) {
  ASSERT_TRUE(Files::createFolders(root + "/dir"));
  File f;
  struct Case {
    const char* what;
    engine::FileStatus status;
    FileError expected;
  } cases[] = {
      {"read missing", f.open(root + "/none", FileMode::Read), FileError::NotFound},
      {"create in missing folder", f.open(root + "/no/such/file", FileMode::ReadWrite),
       FileError::NotFound},
      {"open a folder", f.open(root + "/dir", FileMode::ReadWrite), FileError::IoError},
      {"delete missing", Files::remove(root + "/none"), FileError::NotFound},
      {"delete a folder as a file", Files::remove(root + "/dir"), FileError::IoError},
      {"delete missing tree", Files::removeAll(root + "/none"), FileError::NotFound},
      {"write unopened", File().write("x", 1), FileError::IoError},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.status.error, c.expected) << c.what << ": " << c.status.message;
    EXPECT_FALSE(c.status.ok()) << c.what;
    EXPECT_FALSE(c.status.message.empty()) << c.what;
  }
}

TEST_F(FilesTest, FoldersListingAndRecursiveDelete) {
  ASSERT_TRUE(Files::createFolders(root + "/TempFirstZabFile/deep/er"));
  ASSERT_TRUE(Files::createFolders(root + "/TempFirstZabFile/deep"));  // exists already: fine
  ASSERT_TRUE(Files::writeText(root + "/TempFirstZabFile/b_1", "1"));
  ASSERT_TRUE(Files::writeText(root + "/TempFirstZabFile/a_0", "0"));
  ASSERT_TRUE(Files::writeText(root + "/TempFirstZabFile/deep/er/x", "x"));
  EXPECT_TRUE(Files::folderExists(root + "/TempFirstZabFile/deep"));
  EXPECT_FALSE(Files::fileExists(root + "/TempFirstZabFile/deep"));
  EXPECT_TRUE(Files::exists(root + "/TempFirstZabFile/a_0"));
  EXPECT_EQ(Files::length(root + "/TempFirstZabFile/deep"), -1);

  std::vector<std::string> names;
  ASSERT_TRUE(Files::list(root + "/TempFirstZabFile", names, Files::ListKind::Files));
  EXPECT_EQ(names, (std::vector<std::string>{root + "/TempFirstZabFile/a_0",
                                             root + "/TempFirstZabFile/b_1"}));
  ASSERT_TRUE(Files::list(root + "/TempFirstZabFile", names, Files::ListKind::Folders));
  EXPECT_EQ(names, (std::vector<std::string>{root + "/TempFirstZabFile/deep"}));
  EXPECT_EQ(Files::list(root + "/nothing", names).error, FileError::NotFound);

  ASSERT_TRUE(Files::removeAll(root + "/TempFirstZabFile"));
  EXPECT_FALSE(Files::exists(root + "/TempFirstZabFile"));
}

TEST(FilesFullDevice, WriteToAFullDeviceIsAWriteFailure) {
  File f;
  if (!f.open("/dev/full", FileMode::ReadWrite)) GTEST_SKIP() << "no /dev/full on this system";
  auto s = f.write("data", 4);
  EXPECT_EQ(s.error, FileError::WriteFailed) << s.message;
}

TEST(FilesFullDisk, WriteOnAFullFileSystemIsAWriteFailure) {
  std::string dir =
      (std::filesystem::temp_directory_path() / ("kl_full_" + std::to_string(getpid()))).string();
  ASSERT_TRUE(Files::createFolders(dir));
  if (geteuid() != 0 || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
    Files::removeAll(dir);
    GTEST_SKIP() << "mounting a small tmpfs needs root; not available here";
  }
  File f;
  ASSERT_TRUE(f.open(dir + "/pack", FileMode::ReadWrite));
  std::vector<char> block(64 * 1024, 'z');
  engine::FileStatus s;
  int written = 0;
  for (int i = 0; i < 64 && s.ok(); ++i) {
    s = f.write(block.data(), block.size());
    if (s.ok()) ++written;
  }
  EXPECT_EQ(s.error, FileError::WriteFailed) << s.message;
  EXPECT_GT(written, 0);
  EXPECT_EQ(f.position(), static_cast<int64_t>(written) * 64 * 1024);  // failed block not counted
  // Opening another file on the full disk is a write failure too.
  File g;
  auto more = g.open(dir + "/next", FileMode::ReadWrite);
  if (more) more = g.write(block.data(), block.size());
  EXPECT_EQ(more.error, FileError::WriteFailed) << more.message;
  f.close();
  g.close();
  ::umount(dir.c_str());
  Files::removeAll(dir);
}

}  // namespace
