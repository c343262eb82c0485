// MD5 text forms and files against md5sum; the recursive file listing.
#include <gtest/gtest.h>

#include <filesystem>

#include "data_fixture.h"
#include "engine/core/log.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

namespace {

class Md5Test : public DataFolderTest {};
class ListingTest : public DataFolderTest {};

// md5sum's 32 hexadecimal digits of a file.
std::string md5sum(const std::string& path) {
  // md5sum prints the digest before the file name, so the first 32 characters are enough. The
  // quotes keep the shell from splitting the path.
  return run("md5sum '" + path + "'").substr(0, 32);
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Per byte, the leading zero dropped, as the short forms write it.
std::string dropLeadingZeros(const std::string& hex) {
  std::string out;
  // Works on pairs, so the input needs an even number of digits. The second digit of a pair stays
  // even when it is 0: "900150" becomes "90150", and "00" becomes "0".
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (hex[i] != '0') out += hex[i];
    out += hex[i + 1];
  }
  return out;
}

}  // namespace

TEST(Md5Forms, KnownDigests) {
  // The Upper and Lower forms shorten the byte 01 to 1 and give 31 digits, where GetMD5String
  // keeps all 32.
  EXPECT_EQ(GlobalUtil::GetMd5Upper("abc"), "90150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(GlobalUtil::GetMd5Lower("abc"), "90150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(GlobalUtil::GetMD5String("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Three bytes of this digest, 00, 04 and 09, lose a digit, which leaves 29.
  EXPECT_EQ(GlobalUtil::GetMd5Upper(""), "D41D8CD98F0B24E980998ECF8427E");
  EXPECT_EQ(GlobalUtil::GetMD5String(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GlobalUtil::GetMD5String("中文"), "A7BAC2239FCDCB3A067903D8077C4A07");
  EXPECT_EQ(GlobalUtil::BytesToString(std::string("\x0A\xFF", 2)), "0AFF");
  EXPECT_EQ(GlobalUtil::BytesToString(""), "");
  EXPECT_TRUE(GlobalUtil::CompareBytearrays(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(GlobalUtil::CompareBytearrays("ab", "abc"));
  EXPECT_FALSE(GlobalUtil::CompareBytearrays("ab", "ac"));
}

TEST_F(Md5Test, FilesOfEverySizeAgreeWithMd5sum) {
  // 65535, 65536 and 65537 lie on both sides of 64 KiB, where a reader using blocks of that size
  // would pass from one block to the next.
  for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 600001u}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
    std::string path = root + "/f" + std::to_string(size);
    writeBytes(path, bytes);
    std::string reference = md5sum(path);
    // Stops if md5sum gave no full digest, before the text is used as the reference.
    ASSERT_EQ(reference.size(), 32u);
    EXPECT_EQ(GlobalUtil::GetMD5File(path), upper(reference)) << size;
    EXPECT_EQ(GlobalUtil::GetMd5Lower(bytes), dropLeadingZeros(reference)) << size;
    EXPECT_EQ(GlobalUtil::GetMd5Upper(bytes), upper(dropLeadingZeros(reference))) << size;
  }
}

TEST_F(Md5Test, UnreadableFilesGiveEmptyText) {
  EXPECT_EQ(GlobalUtil::GetMD5File(root + "/missing"), "");
  EXPECT_EQ(GlobalUtil::GetMD5File(root), "");  // a folder
}

TEST_F(ListingTest, FilesBeforeSubFoldersEachFolderOnce) {
  namespace fs = std::filesystem;
  // A backslash is no separator on this platform, so "p\q\r.txt" is one file directly in root. The
  // listing turns its backslashes into slashes, yet it still sorts among root's own files.
  for (const char* f : {"b.txt", "a.txt", "c.bin", "p\\q\\r.txt", "sub/c.txt", "sub/deeper/d.txt",
                        "sub/deeper/e.TXT", "zz/last.txt"})
    writeBytes(root + "/" + f, "x");
  fs::create_directory_symlink(root, root + "/loop");    // back to the top
  fs::create_directory_symlink("..", root + "/sub/up");  // back to the top from below
  fs::create_directory_symlink(root + "/sub/deeper", root + "/zz/again");
  // The entry already present shows that results are appended to the vector, not put in its place.
  std::vector<std::string> paths{"kept"};
  GlobalUtil::GetAllFiles(root, ".txt", paths);
  // Files of one folder come in name order, whatever order they were written in. "e.TXT" is left
  // out because the suffix match minds case, and zz/again adds nothing because its target was
  // already listed through sub.
  const std::vector<std::string> expected{
      "kept",
      root + "/a.txt",
      root + "/b.txt",
      root + "/p/q/r.txt",
      root + "/sub/c.txt",
      root + "/sub/deeper/d.txt",
      root + "/zz/last.txt",
  };
  EXPECT_EQ(paths, expected);

  paths.clear();
  // An empty suffix matches every file, so c.bin and e.TXT count here too.
  GlobalUtil::GetAllFiles(root + "/sub", "", paths);
  // sub's own file, deeper's two, then through "up" the top's four and zz's one, nothing twice.
  EXPECT_EQ(paths.size(), 8u);
}

TEST_F(ListingTest, MissingFolderAddsNothingAndIsLogged) {
  // The log switches are static, so they are reset at both ends of the test.
  LogUtil::ResetForTests();
  LogUtil::mLogError = true;
  engine::LogCapture log;
  std::vector<std::string> paths;
  GlobalUtil::GetAllFiles(root + "/missing", ".txt", paths);
  EXPECT_TRUE(paths.empty());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find(root + "/missing"), std::string::npos) << lines[0].text;
  LogUtil::ResetForTests();
}
