#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "packs/PackReader.h"
#include "packs/PackRecords.h"

namespace {

// A pack of `count` one-byte records "r<i>" in a fresh folder, and the folder to check against.
struct SmallPack {
  std::filesystem::path dir;
  int64_t length = 0;
  explicit SmallPack(int count) {
    dir = std::filesystem::temp_directory_path() /
          ("record_check_" + std::to_string(::getpid()) + "_" + std::to_string(count));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "root");
    std::ofstream out(dir / "pack.zab", std::ios::binary);
    for (int i = 0; i < count; ++i) {
      const std::string name = "r" + std::to_string(i);
      out << PackRecordHead(name, 1) << 'x';
    }
    out.close();
    length = int64_t(std::filesystem::file_size(dir / "pack.zab"));
  }
  ~SmallPack() { std::filesystem::remove_all(dir); }
};

}  // namespace

// A frame whose share is already spent looks at one record (to learn what a record costs)
// and stops, rather than finishing a fixed group of records past its time.
TEST(PackRecordCheckTest, ASpentShareChecksOneRecordAndTheCheckStillEnds) {
  SmallPack p(300);
  PackReader reader(p.dir.string(), {{"pack.zab", p.length}});
  PackRecordCheck check(reader, 0, (p.dir / "root").string(), true);
  EXPECT_FALSE(check.stepFor(1000, 0));
  EXPECT_EQ(check.result().records, 1);
  int calls = 1;
  while (!check.stepFor(1000, 0)) ++calls;
  EXPECT_TRUE(check.result().ok()) << check.result().why;
  EXPECT_EQ(check.result().records, 300);
  EXPECT_GE(calls, 299);
  // With time to spare the whole pack goes in one call.
  PackRecordCheck quick(reader, 0, (p.dir / "root").string(), true);
  EXPECT_TRUE(quick.stepFor(1000, 10000));
  EXPECT_EQ(quick.result().records, 300);
}
