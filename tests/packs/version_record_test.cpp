#include <gtest/gtest.h>

#include "packs/VersionRecord.h"

TEST(PackVersionRecord, ParsesWhatTheLauncherAcceptsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int32_t version;
    int64_t size;
    int32_t count;
  };
  const Case cases[] = {
      {"7|1000|3", true, 7, 1000, 3},
      {" 7 | 4294967296 | 3\n", true, 7, 4294967296LL, 3},  // blanks around fields, 64-bit size
      {"7|0|0|extra", true, 7, 0, 0},
      {"7|1000", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"x|1|1", false, 0, 0, 0},
      {"-1|1|1", false, 0, 0, 0},
      {"7|-1|1", false, 0, 0, 0},
      {"7|1|-1", false, 0, 0, 0},
      {"7|1|99999999999", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    PackVersionRecord r;
    ASSERT_EQ(PackVersionRecord::Parse(c.text, r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.version, c.version) << c.text;
    EXPECT_EQ(r.size, c.size) << c.text;
    EXPECT_EQ(r.count, c.count) << c.text;
  }
}

TEST(PackVersionRecord, WritesWhatItReadsAndTheInstalledForm) {
  const PackVersionRecord r{7, 4294967296LL, 3};
  EXPECT_EQ(r.Text(), "7|4294967296|3");
  PackVersionRecord again;
  ASSERT_TRUE(PackVersionRecord::Parse(r.Text(), again));
  EXPECT_EQ(again.size, r.size);
  EXPECT_EQ(PackVersionRecord::Installed(7), "7|0|0");
  int32_t version = -5;
  EXPECT_TRUE(PackVersionRecord::ParseVersion("12|junk", version));
  EXPECT_EQ(version, 12);
  EXPECT_FALSE(PackVersionRecord::ParseVersion("-3|0|0", version));
  EXPECT_EQ(version, 12);  // left alone on a refusal
}
