#include <gtest/gtest.h>

#include "update/Updater.h"

TEST(DownloadSizeText, MegabytesWithTwoDecimalsTiesToEven) {
  struct Case {
    long long bytes;
    const char* text;
  };
  for (Case c : {Case{12949914, "12.35"}, Case{0, "0"}, Case{1048576, "1"}, Case{1572864, "1.5"},
                 Case{131072, "0.12"},  // 0.125 MB: the tie goes to the even 0.12
                 Case{393216, "0.38"},  // 0.375 MB: the tie goes to the even 0.38
                 Case{5000, "0"}, Case{2147483648LL, "2048"}})
    EXPECT_EQ(Updater::FormatDownloadSize(c.bytes), c.text) << c.bytes;
}
