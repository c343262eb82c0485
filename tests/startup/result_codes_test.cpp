// The codes are shown to players and quoted in support requests, so their
// numbers are a contract and must never shift.
#include <gtest/gtest.h>

#include <set>

#include "base/ConnectCode.h"
#include "base/UpdateCode.h"

// Compares each constant with a number written out here, so renumbering a header breaks the test
// even if the codes stay consistent with each other. Connection codes run from 1000 to 1002 and
// update codes from 2001 to 2014. A new code is covered only once it has a row in the table.
TEST(ResultCodes, ValuesAreFixedAndDistinct) {
  struct Case {
    const char* name;
    int code, expected;
  };
  const Case cases[] = {
      {"CONFIG_PATH_NULL", ConnectCode::CONFIG_PATH_NULL, 1000},
      {"CONFIG_PATH_NET_ERROR", ConnectCode::CONFIG_PATH_NET_ERROR, 1001},
      {"QUALITY_PATH_NET_ERROR", ConnectCode::QUALITY_PATH_NET_ERROR, 1002},
      {"FIRST_ZIP_RELEASE_ERROR", UpdateCode::FIRST_ZIP_RELEASE_ERROR, 2001},
      {"FIRST_ZIP_RELEASE_WRITE_ERROR", UpdateCode::FIRST_ZIP_RELEASE_WRITE_ERROR, 2002},
      {"FIRST_ZIP_NOT_EXIST", UpdateCode::FIRST_ZIP_NOT_EXIST, 2003},
      {"FIRST_ZIP_RVL_NET_ERROR", UpdateCode::FIRST_ZIP_RVL_NET_ERROR, 2004},
      {"FIRST_ZIP_RVL_WRITE_ERROR", UpdateCode::FIRST_ZIP_RVL_WRITE_ERROR, 2005},
      {"FIRST_ZIP_LOAD_ERROR", UpdateCode::FIRST_ZIP_LOAD_ERROR, 2006},
      {"FIRST_ZIP_WRITE_ERROR", UpdateCode::FIRST_ZIP_WRITE_ERROR, 2007},
      {"ZIP_RELEASE_ERROR", UpdateCode::ZIP_RELEASE_ERROR, 2008},
      {"ZIP_RELEASE_WRITE_ERROR", UpdateCode::ZIP_RELEASE_WRITE_ERROR, 2009},
      {"ZIP_NOT_EXIST", UpdateCode::ZIP_NOT_EXIST, 2010},
      {"ZIP_RVL_NET_ERROR", UpdateCode::ZIP_RVL_NET_ERROR, 2011},
      {"ZIP_RVL_WRITE_ERROR", UpdateCode::ZIP_RVL_WRITE_ERROR, 2012},
      {"ZIP_LOAD_ERROR", UpdateCode::ZIP_LOAD_ERROR, 2013},
      {"ZIP_WRITE_ERROR", UpdateCode::ZIP_WRITE_ERROR, 2014},
  };
  std::set<int> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, c.expected) << c.name;
    // insert reports false for a number already in the set. This also catches a slip in the table:
    // two rows both given 2011 would pass the comparison above and fail here.
    EXPECT_TRUE(seen.insert(c.code).second) << c.name;
  }
}
