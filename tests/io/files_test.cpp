/*
 * Checks the file layer against real folders: reading and writing in place, telling failures
 * apart, listing, deleting at once or in the background, and full disks. A second group plants
 * symbolic links below a folder and checks that no operation passes through them. The tests based
 * on the temporary folder fixture work below its root, while the two about full devices look for
 * their own target and are skipped where the system does not offer one.
 */
#include "engine/io/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "engine/io/background.h"
#include "io/temp_folder.h"

namespace {

using engine::File;
using engine::FileError;
using engine::FileMode;
using engine::Files;

using FilesTest = TempFolderTest;

// Appends at the end, then goes back and overwrites one byte: "0123456789" becomes "0123456789abc"
// and then "0123X56789abc", which is 13 bytes long.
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
  // One byte written at offset 4 leaves the position at 5; writing moves it on from where the seek
  // put it.
  EXPECT_EQ(f.position(), 5);
  ASSERT_TRUE(f.flush());
  ASSERT_TRUE(f.close());

  std::string text;
  ASSERT_TRUE(Files::readText(path, text));
  EXPECT_EQ(text, "0123X56789abc");
  EXPECT_EQ(Files::length(path), 13);

  ASSERT_TRUE(f.open(path, FileMode::Read));
  // Offset 11 of 13 leaves two bytes, so the read succeeds with less than the buffer holds.
  ASSERT_TRUE(f.seek(11));
  char buf[16];
  size_t got = 0;
  ASSERT_TRUE(f.read(buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "bc");
  // The end of the file is a successful read of zero bytes and not an error, so callers have to
  // look at the count.
  ASSERT_TRUE(f.read(buf, sizeof buf, got));
  EXPECT_EQ(got, 0u);  // end of file
}

TEST_F(FilesTest, FailuresAreToldApart) {
  ASSERT_TRUE(Files::createFolders(root + "/dir"));
  File f;
  // The operations run while the table is being filled, in the order of its rows. One File serves
  // all the opens, which works because each of them is expected to fail and leave it unopened.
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
    // A failure must also carry a text, as callers report it.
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
  // A folder has no file length; -1 keeps it apart from an empty file, whose length is 0.
  EXPECT_EQ(Files::length(root + "/TempFirstZabFile/deep"), -1);

  std::vector<std::string> names;
  // The result holds full paths in sorted order, although b_1 was written first, and leaves out
  // the folder "deep".
  ASSERT_TRUE(Files::list(root + "/TempFirstZabFile", names, Files::ListKind::Files));
  EXPECT_EQ(names, (std::vector<std::string>{root + "/TempFirstZabFile/a_0",
                                             root + "/TempFirstZabFile/b_1"}));
  // The same vector is passed again: a listing replaces the old contents and does not add to them.
  ASSERT_TRUE(Files::list(root + "/TempFirstZabFile", names, Files::ListKind::Folders));
  EXPECT_EQ(names, (std::vector<std::string>{root + "/TempFirstZabFile/deep"}));
  EXPECT_EQ(Files::list(root + "/nothing", names).error, FileError::NotFound);

  ASSERT_TRUE(Files::removeAll(root + "/TempFirstZabFile"));
  EXPECT_FALSE(Files::exists(root + "/TempFirstZabFile"));
}

TEST_F(FilesTest, RemoveInBackgroundFreesTheNameAtOnceAndLeftoversAreCleared) {
  const std::string pack = root + "/TempZabFile/Qel_TempZipAB7.zab";
  ASSERT_TRUE(Files::createFolders(root + "/TempZabFile/deep"));
  ASSERT_TRUE(Files::writeText(pack, "pack"));
  // The file leaves its name before the call returns, so a new file can take that name while the
  // deletion is still running.
  ASSERT_TRUE(Files::removeInBackground(pack));
  EXPECT_FALSE(Files::exists(pack));  // before the background thread ran
  ASSERT_TRUE(engine::BackgroundThreads::waitAll(10));
  // The name that a file is set aside under follows from its path alone, which lets the test
  // compute it here and plant leftovers below.
  EXPECT_FALSE(Files::exists(Files::setAsideName(pack)));
  EXPECT_EQ(Files::removeInBackground(pack).error, FileError::NotFound);

  // What a process ended before its deletion finished leaves behind goes; nothing else does.
  const std::vector<std::string> kept = {root + "/TempZabFile/Qel_TempZipAB8.zab",
                                         root + "/TempZabFile/deleting",
                                         root + "/TempZabFile/x\\deleting.zab",
                                         root + "/TempZabFile/deep/" + "y\\deleting"};
  // These names come close to a set-aside name without being one that may be cleared here; the
  // last lies one folder down, where the clearing must not reach.
  for (const auto& f : kept) ASSERT_TRUE(Files::writeText(f, "keep"));
  ASSERT_TRUE(Files::writeText(Files::setAsideName(pack), "left"));
  // No file of this original name was ever made, so leftovers have to be recognised by their own
  // name.
  ASSERT_TRUE(Files::writeText(Files::setAsideName(root + "/TempZabFile/Qel_TempZipAB6.zab"), "x"));
  Files::removeSetAside(root + "/TempZabFile");
  Files::removeSetAside(root + "/nothing");  // no folder: nothing to do
  ASSERT_TRUE(engine::BackgroundThreads::waitAll(10));
  std::vector<std::string> left;
  ASSERT_TRUE(Files::list(root + "/TempZabFile", left, Files::ListKind::Files));
  // Only the files directly in the folder are listed, so the fourth is checked separately. The
  // sorting goes by bytes, which puts the capital Q before the small letters.
  EXPECT_EQ(left, (std::vector<std::string>{kept[0], kept[1], kept[2]}));
  EXPECT_TRUE(Files::exists(kept[3]));
}

TEST(FilesFullDevice, WriteToAFullDeviceIsAWriteFailure) {
  File f;
  // On Linux this device can be opened but fails every write with "no space left".
  if (!f.open("/dev/full", FileMode::ReadWrite)) GTEST_SKIP() << "no /dev/full on this system";
  auto s = f.write("data", 4);
  EXPECT_EQ(s.error, FileError::WriteFailed) << s.message;
}

TEST(FilesFullDisk, WriteOnAFullFileSystemIsAWriteFailure) {
  std::string dir =
      (std::filesystem::temp_directory_path() / ("kl_full_" + std::to_string(getpid()))).string();
  ASSERT_TRUE(Files::createFolders(dir));
  // The test for root comes first, so mount is tried only where it can work. Either failure
  // removes the folder again before the test is skipped.
  if (geteuid() != 0 || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
    Files::removeAll(dir);
    GTEST_SKIP() << "mounting a small tmpfs needs root; not available here";
  }
  File f;
  ASSERT_TRUE(f.open(dir + "/pack", FileMode::ReadWrite));
  std::vector<char> block(64 * 1024, 'z');
  engine::FileStatus s;
  int written = 0;
  // At most four blocks of 64 KiB fit into 256 KiB. The limit of 64 rounds only keeps the loop
  // from running on if no write ever fails.
  for (int i = 0; i < 64 && s.ok(); ++i) {
    s = f.write(block.data(), block.size());
    if (s.ok()) ++written;
  }
  EXPECT_EQ(s.error, FileError::WriteFailed) << s.message;
  EXPECT_GT(written, 0);
  // After three whole blocks, for example, the position must be 196608, even if part of the fourth
  // reached the disk.
  EXPECT_EQ(f.position(), static_cast<int64_t>(written) * 64 * 1024);  // failed block not counted
  // Opening another file on the full disk is a write failure too.
  File g;
  // Creating the empty file may still succeed on a full disk, so the failure may come from the
  // open or from the first write; both must give the same error.
  auto more = g.open(dir + "/next", FileMode::ReadWrite);
  if (more) more = g.write(block.data(), block.size());
  EXPECT_EQ(more.error, FileError::WriteFailed) << more.message;
  // Both files are closed before unmounting, since an open file would keep the file system busy.
  f.close();
  g.close();
  ::umount(dir.c_str());
  Files::removeAll(dir);
}

}  // namespace

// Links planted below a folder that the launcher writes into: no write, list or delete goes
// through them, and a file's temporary never takes another file's name.
class FilesBelowTest : public TempFolderTest {
 protected:
  // The base class has to run first, as it provides root. The two folders are siblings, and the
  // text of "victim" shows later whether anything wrote through a link.
  void SetUp() override {
    TempFolderTest::SetUp();
    inside = root + "/res";
    outside = root + "/outside";
    ASSERT_TRUE(Files::createFolders(inside));
    ASSERT_TRUE(Files::createFolders(outside));
    ASSERT_TRUE(Files::writeText(outside + "/victim", "outside"));
  }
  // A failed read is not reported but gives an empty string, which then differs from the text that
  // a test expects.
  std::string read(const std::string& path) {
    std::string text;
    Files::readText(path, text);
    return text;
  }
  // Makes the folders above the link first. The target comes first and the link's own path second,
  // as in create_symlink.
  void link(const std::string& target, const std::string& at) {
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    std::filesystem::create_symlink(target, at);
  }
  std::string inside, outside;
};

TEST_F(FilesBelowTest, TemporaryNamesNeverMeetAnotherFile) {
  // A resource really named like the temporary of its neighbour stays.
  ASSERT_TRUE(Files::writeText(inside + "/x.writing", "its own file"));
  ASSERT_TRUE(Files::writeText(inside + "/x", "new x"));
  EXPECT_EQ(read(inside + "/x.writing"), "its own file");
  EXPECT_EQ(read(inside + "/x"), "new x");
  // A link where the temporary goes is replaced, not written through.
  link(outside + "/victim", inside + "/" + engine::ReplaceFile::temporaryName("y"));
  // The planted link sits at the very name that this write uses for its temporary, so following it
  // would overwrite the victim.
  ASSERT_TRUE(Files::writeText(inside + "/y", "new y"));
  EXPECT_EQ(read(inside + "/y"), "new y");
  // A link at the target is replaced by the file itself.
  link(outside + "/victim", inside + "/z");
  ASSERT_TRUE(Files::writeText(inside + "/z", "new z"));
  EXPECT_FALSE(Files::isLink(inside + "/z"));
  // Covers both links, the one at the temporary's name and the one at the target.
  EXPECT_EQ(read(outside + "/victim"), "outside");
  std::vector<std::string> names;
  ASSERT_TRUE(Files::list(inside, names));
  EXPECT_EQ(names.size(), 4u);  // x, x.writing, y, z: no temporary left
}

TEST_F(FilesBelowTest, NothingIsReachedThroughALinkBelowTheRoot) {
  // One link leads to a folder and one to a file, so links are met both on the way and at the end
  // of a path.
  link(outside, inside + "/ui");
  link(outside + "/victim", inside + "/pack");
  engine::ReplaceFile out;
  auto s = out.open(inside, "ui/victim");
  EXPECT_EQ(s.systemError, ELOOP) << s.message;
  // The folder "new" does not exist. Making missing folders must stop at the link too, or it would
  // appear in the outside folder.
  s = out.open(inside, "ui/new/file");
  EXPECT_EQ(s.systemError, ELOOP) << s.message;
  File f;
  // Truncate matters most here: merely opening the victim that way would empty it.
  for (FileMode mode : {FileMode::Read, FileMode::ReadWrite, FileMode::Truncate}) {
    EXPECT_EQ(f.openBelow(inside, "pack", mode).systemError, ELOOP);
    EXPECT_EQ(f.openBelow(inside, "ui/victim", mode).systemError, ELOOP);
  }
  // No link is involved, but ".." would leave the root, so it is refused although the file exists.
  EXPECT_FALSE(f.openBelow(inside, "../outside/victim", FileMode::Read));
  std::vector<Files::Entry> entries;
  EXPECT_EQ(Files::listEntries(inside + "/ui", entries).systemError, ELOOP);
  ASSERT_TRUE(Files::listEntries(inside, entries));
  ASSERT_EQ(entries.size(), 2u);
  // Links are listed as links, whatever they point to, so a caller walking the tree can stop at
  // them.
  EXPECT_EQ(entries[0].kind, Files::EntryKind::Link);
  EXPECT_EQ(entries[1].kind, Files::EntryKind::Link);
  EXPECT_EQ(read(outside + "/victim"), "outside");
  EXPECT_FALSE(std::filesystem::exists(outside + "/new"));

  // Writing below real folders still works and makes the missing ones.
  ASSERT_TRUE(out.open(inside, "a/b/c.txt"));
  ASSERT_TRUE(out.write("abc", 3));
  EXPECT_FALSE(Files::exists(inside + "/a/b/c.txt"));  // only once committed
  // The finished file appears under its name only with commit, so a reader never meets half of it.
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(read(inside + "/a/b/c.txt"), "abc");
}

TEST_F(FilesBelowTest, InspectBelowTellsWhatAFileWouldMeet) {
  ASSERT_TRUE(Files::writeText(inside + "/file", "f"));
  ASSERT_TRUE(Files::createFolders(inside + "/dir/sub"));
  link(outside, inside + "/dir/link");
  using S = Files::BelowState;
  const std::pair<const char*, S> cases[] = {
      {"new", S::Free},
      {"file", S::Free},
      {"dir/new/deeper", S::Free},
      {"dir/link", S::Free},  // a link at the end is replaced
      {"dir", S::Folder},
      {"dir/sub", S::Folder},
      {"file/x", S::NotFolderOnTheWay},
      {"dir/link/victim", S::LinkOnTheWay},
      {"dir/../file", S::NotFolderOnTheWay},
  };
  // Free means that a file can be written there, also where a file or link would be replaced.
  // "dir/../file" is refused although it would end at an existing file, because ".." is not
  // accepted as a folder on the way.
  for (const auto& [name, want] : cases) EXPECT_EQ(Files::inspectBelow(inside, name), want) << name;
}
