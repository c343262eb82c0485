/*
 * Checks how Content-Range headers are read and matched to a request, using two tables of cases.
 * One test feeds raw header text to Parse and compares the three numbers it returns. The other
 * gives AnswersRangeFrom a header that may be absent, the offset asked for and the reply's length,
 * and expects a plain yes or no.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "packs/ContentRange.h"

namespace {

TEST(ContentRangeTest, StrictForm) {
  struct Case {
    const char* value;
    bool ok;
    int64_t first = 0, last = 0, total = 0;
  };
  // A total of -1 is how Parse reports "*". The last offset must lie below the total, so 7-9/9
  // fails while 7-9/10 passes, and the largest known total allows a last offset of one less.
  const Case cases[] = {
      {"bytes 7-9/10", true, 7, 9, 10},
      {"BYTES 0-0/1", true, 0, 0, 1},
      {"bytes 007-9/10", true, 7, 9, 10},
      {"bytes 5-9/*", true, 5, 9, -1},
      {"bytes 0-9223372036854775806/9223372036854775807", true, 0, 9223372036854775806,
       9223372036854775807},
      {"xbytes 7-", false},
      {"xbytes 7-9/10", false},
      {"bytes 7-", false},
      {"bytes 7-9", false},
      {"bytes 7-3/10", false},
      {"bytes 7-9/9", false},
      {"bytes +7-9/10", false},
      {"bytes -7-9/10", false},
      {"bytes 7-+9/10", false},
      {"bytes 7-9/10 junk", false},
      {"bytes 7-9/10x", false},
      {"bytes 7-9/10/11", false},
      {"bytes  7-9/10", false},
      {"bytes7-9/10", false},
      {"bytes 7 -9/10", false},
      {"bytes */10", false},
      {"bytes=7-9/10", false},
      {"items 7-9/10", false},
      {"bytes 99999999999999999999-99999999999999999999/99999999999999999999", false},
      {"bytes 0-9223372036854775808/9223372036854775809", false},
      {"bytes 9223372036854775807-9223372036854775807/*", true, 9223372036854775807,
       9223372036854775807, -1},
      {"", false},
      {"bytes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = ContentRange::Parse(c.value);
    // This has to be an ASSERT, because r is dereferenced below whenever the case expects a value.
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->first, c.first);
    EXPECT_EQ(r->last, c.last);
    EXPECT_EQ(r->total, c.total);
  }
}

TEST(ContentRangeTest, ReplyMustAnswerTheRangeAsked) {
  struct Case {
    std::optional<std::string> header;
    int64_t from, replyLength;
    bool ok;
  };
  // A replyLength of -1 skips the length comparison; otherwise 7-9 needs 9 - 7 + 1 = 3 bytes. In
  // the last case that sum does not fit in int64_t, and the header must still be refused.
  const Case cases[] = {
      {"bytes 7-9/10", 7, 3, true},   {"bytes 7-9/10", 7, -1, true},
      {"bytes 0-9/10", 0, 10, true},  {"bytes 7-9/*", 7, 3, true},
      {std::nullopt, 7, 3, false},    {"bytes 6-9/10", 7, 4, false},  // starts elsewhere
      {"bytes 7-8/10", 7, 2, false},                                  // stops before the end
      {"bytes 7-9/10", 7, 4, false},   // length disagrees with the range
      {"bytes 7-9/100", 7, 3, false},  // the resource is longer than the reply says
      {"bytes 7-", 7, 3, false},      {"bytes 0-9223372036854775807/*", 0, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    EXPECT_EQ(ContentRange::AnswersRangeFrom(c.header, c.from, c.replyLength), c.ok);
  }
}

}  // namespace
