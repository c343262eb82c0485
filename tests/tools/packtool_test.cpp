/*
 * Runs the packtool command on small folders and hand-made packs and compares the results byte for
 * byte. record() builds the expected pack format independently of the tool, so it serves both as
 * the reference for build and as raw material for damaged packs. The tests go from the exact
 * format, through a full build, list, extract and record cycle, to damage and bad arguments. Exit
 * code 1 means a pack failed its check, 2 that the command could not be carried out as given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tool_runner.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// One record: the length of the rest, the name length, the name, the content length, the content.
// The first length leaves itself out: "b.txt" with "xy" gives 8 + 5 + 2 = 15, and the record takes
// 19 bytes.
std::string record(const std::string& name, const std::string& content) {
  return le32(int32_t(8 + name.size() + content.size())) + le32(int32_t(name.size())) + name +
         le32(int32_t(content.size())) + content;
}

}  // namespace

TEST(PackTool, BuildWritesRecordsInNameOrderWithTheExactFormat) {
  TempDir t;
  // Created out of order: the pack must not depend on the order the folder lists them in.
  writeFile(t.path() / "src/b.txt", "xy");
  // An empty file still gets a record, with content length 0.
  writeFile(t.path() / "src/a/c", "");
  // The length is passed explicitly because the content starts with a zero byte, where a plain C
  // string would end.
  writeFile(t.path() / "src/a/b/z.bin", std::string("\0\1\2", 3));

  auto r = run("packtool", {"build", t / "src", t / "p.zab", "--version", "7", "--record",
                            t / "zipversion.dis"});
  ASSERT_EQ(r.exitCode, 0) << r.out;

  // Names are ordered by their full path, so a/b/z.bin comes before a/c although it lies deeper.
  // The records take 24 + 15 + 19 = 58 bytes, which makes the version record "7|58|3".
  std::string expected =
      record("a/b/z.bin", std::string("\0\1\2", 3)) + record("a/c", "") + record("b.txt", "xy");
  EXPECT_EQ(readFile(t / "p.zab"), expected);
  // The version record is exactly version|size|count, without a line end.
  EXPECT_EQ(readFile(t / "zipversion.dis"), "7|" + std::to_string(expected.size()) + "|3");
}

TEST(PackTool, RoundTripIsByteIdentical) {
  TempDir t;
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
  // Covers an empty file, a large one and a name with bytes outside ASCII. The map has the same
  // shape as the result of fileTree, so the two can be compared directly.
  std::map<std::string, std::string> source = {
      {"config/zh/init_string.xml", "<root/>"},
      {"empty.dat", ""},
      {"res/ui/atlas.ab", big},
      {"res/ui/\xe5\x9b\xbe.png", "png"},
  };
  for (auto& [name, content] : source) writeFile(t.path() / "src" / name, content);

  ASSERT_EQ(run("packtool", {"build", t / "src", t / "p.zab"}).exitCode, 0);
  auto verify = run("packtool", {"verify", t / "p.zab"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
  auto list = run("packtool", {"list", t / "p.zab"});
  EXPECT_NE(list.out.find("300000\tres/ui/atlas.ab\n"), std::string::npos) << list.out;

  // Extracting over stale files replaces them.
  writeFile(t.path() / "out/res/ui/atlas.ab", "stale and longer than nothing");
  auto ex = run("packtool", {"extract", t / "p.zab", t / "out"});
  ASSERT_EQ(ex.exitCode, 0) << ex.out;
  EXPECT_EQ(fileTree(t.path() / "out"), source);

  // The record of an existing pack matches the one written at build time.
  auto rec = run("packtool", {"record", t / "p.zab", "--version", "3", "--record", t / "v.dis"});
  ASSERT_EQ(rec.exitCode, 0) << rec.out;
  EXPECT_EQ(readFile(t / "v.dis"), "3|" + std::to_string(fs::file_size(t / "p.zab")) + "|4");
  EXPECT_EQ(run("packtool", {"verify", t / "p.zab", "--record", t / "v.dis"}).exitCode, 0);
  // The count is right but the size is not, so verify must compare the size with the real file.
  writeFile(t / "wrong.dis", "3|12|4");
  EXPECT_EQ(run("packtool", {"verify", t / "p.zab", "--record", t / "wrong.dis"}).exitCode, 1);
}

TEST(PackTool, DamagedPackIsReportedAtItsFirstBadRecord) {
  const std::string r0 = record("a.txt", "hello");
  const std::string r1 = record("b/c.txt", "world!");
  struct Case {
    const char* what;
    std::string pack;
    int index;
    size_t offset;
  };
  // Index and offset point to the start of the first bad record, not to the bad field. r0 takes 22
  // bytes and r1 takes 25, so two stray bytes after both are reported as record 2 at offset 47.
  const Case cases[] = {
      {"last record cut short", r0 + r1.substr(0, r1.size() - 1), 1, r0.size()},
      {"header cut short", r0 + r1 + "\x01\x02", 2, r0.size() + r1.size()},
      {"negative name length", r0 + le32(20) + le32(-3) + "x", 1, r0.size()},
      {"negative content length", record("x", "").substr(0, 9) + le32(-1), 0, 0},
      {"name past the end", r0 + le32(8) + le32(1000) + "ab", 1, r0.size()},
      {"record length mismatch", r0 + le32(99) + r1.substr(4), 1, r0.size()},
      {"dot-dot segment", r0 + r1 + record("a/../../x", "p"), 2, r0.size() + r1.size()},
      {"absolute name", record("/etc/x", "p"), 0, 0},
      {"backslash", r0 + record("a\\b", "p"), 1, r0.size()},
      {"trailing slash", r0 + record("dir/", ""), 1, r0.size()},
      {"empty name", record("", "p"), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    writeFile(t / "p.zab", c.pack);
    auto v = run("packtool", {"verify", t / "p.zab"});
    EXPECT_EQ(v.exitCode, 1) << v.out;
    std::string where =
        "record " + std::to_string(c.index) + " at offset " + std::to_string(c.offset) + ":";
    EXPECT_NE(v.out.find(where), std::string::npos) << v.out;
    // A damaged pack is never half extracted.
    EXPECT_EQ(run("packtool", {"extract", t / "p.zab", t / "out"}).exitCode, 1);
    // In most cases a.txt is a good record ahead of the bad one, so extract has to check the whole
    // pack before it writes the first file.
    EXPECT_FALSE(fs::exists(t.path() / "out" / "a.txt"));
  }
}

TEST(PackTool, BadCommandLinesAndMissingFilesFailWithUsageCode) {
  TempDir t;
  EXPECT_EQ(run("packtool", {}).exitCode, 2);
  EXPECT_EQ(run("packtool", {"frobnicate"}).exitCode, 2);
  // A missing input is exit code 2, unlike a damaged pack, so scripts can tell the two apart.
  EXPECT_EQ(run("packtool", {"build", t / "missing", t / "p.zab"}).exitCode, 2);
  EXPECT_EQ(run("packtool", {"verify", t / "missing.zab"}).exitCode, 2);
  writeFile(t.path() / "src/a", "1");
  EXPECT_EQ(run("packtool", {"build", t / "src", t / "p.zab", "--version", "x"}).exitCode, 2);
}
