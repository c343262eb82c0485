// The shared Base64 and UTF-8 codec on raw bytes.
#include <gtest/gtest.h>

#include "base/EncodingUtil.h"

TEST(EncodingUtil, Base64OfBytesSkipsWhiteSpaceWhenDecoding) {
  // The explicit length of 11 is needed because the first byte is zero; without it the string
  // would be empty. Eleven bytes are three full groups and two left over, hence 16 characters with
  // one "=".
  const std::string bytes("\x00\xFF\x10 binary\x80", 11);
  std::string encoded = EncodingUtil::Base64Encode(bytes);
  EXPECT_EQ(encoded, "AP8QIGJpbmFyeYA=");
  std::string spaced = "AP8Q\nIGJp\r\n bmFy\teYA=\n";
  std::string decoded;
  ASSERT_TRUE(EncodingUtil::Base64Decode(spaced, decoded));
  EXPECT_EQ(decoded, bytes);
  EXPECT_TRUE(EncodingUtil::Base64Decode("", decoded));
  EXPECT_EQ(decoded, "");
  std::string error;
  // In turn: a length that is not a multiple of four, a character outside the alphabet, padding in
  // the middle, and padding alone.
  for (const char* bad : {"AP8", "AP8Q!GJp", "A=P8", "====="}) {
    EXPECT_FALSE(EncodingUtil::Base64Decode(bad, decoded, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(EncodingUtil, Utf8ReadingMendsOnlyIllFormedParts) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain ascii text", "plain ascii text"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                              // cut short: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80 ok 12345678", "\xF0\x9F\x98\x80 ok 12345678"},
      {"12345678\x80", "12345678\xEF\xBF\xBD"},  // past an all-ASCII word
  };
  // Reading returns well-formed input unchanged, so a case whose two columns are equal is also one
  // that IsValidUtf8 must accept.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodingUtil::ReadUtf8(c.bytes), c.text);
    EXPECT_EQ(EncodingUtil::IsValidUtf8(c.bytes), c.bytes == c.text) << c.text;
  }
}
