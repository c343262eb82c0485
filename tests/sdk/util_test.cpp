// Map encoding, message parsing, Base64 and integer reading.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sdk/MosselSDKUtil.h"

// Pairs are written as key=value and joined with &. When a value contains = or &, a final entry
// lists the offset at which each pair ends, not counting the &. In a=1&b=p&q&c=3 the pairs end at
// 3, 9 and 13. In the last case the pairs take 3 and 5 units with one & between them, giving 3 and
// 9; counting UTF-8 bytes would give 4 and 12.
TEST(MosselSDKUtilTest, DictionaryToStringAddsEndPositionsOnlyForSpecialValues) {
  struct Case {
    MosselSDKMap map;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"a", "1"}, {"b", "x=y"}}, "a=1&b=x=y&<<<<keysplit>>>>=3|9"},
      {{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
      {{{"k&=", "1"}, {"x=y", "2"}}, "k&==1&x=y=2"},  // keys only: no split entry
      {{{"a", "1"}, {"b", "p&q"}, {"c", "3"}}, "a=1&b=p&q&c=3&<<<<keysplit>>>>=3|9|13"},
      {{{"z", "b"}, {"a", "c"}}, "z=b&a=c"},  // insertion order, not sorted
      // positions count UTF-16 code units: "é" is one, "😀" two
      {{{"n", "é"}, {"m", "😀&"}}, "n=é&m=😀&&<<<<keysplit>>>>=3|9"},
  };
  for (const auto& c : cases) EXPECT_EQ(MosselSDKUtil::dictionaryToString(c.map), c.expected);
}

// The what and code groups cannot cross a line feed, while msg runs on to the end of the text.
// That is why a second &code= after a line feed cannot move the split and simply falls into msg.
TEST(MosselSDKUtilTest, StringToDictionaryFollowsTheListenerPattern) {
  struct Case {
    std::string message;
    std::string what, code, msg;
  };
  const Case cases[] = {
      {"what=8&code=0&msg=", "8", "0", ""},
      {"what=3&code=-2&msg={\"a\":1,\n\"b\":2}", "3", "-2", "{\"a\":1,\n\"b\":2}"},
      {"noise before what=81&code=1&msg=r", "81", "1", "r"},
      // repeated delimiters on the first line: the last workable ones split the groups
      {"what=1&code=0&msg=a&code=9&msg=b", "1&code=0&msg=a", "9", "b"},
      {"what=1&code=2&msg=x\n&code=3&msg=y", "1", "2", "x\n&code=3&msg=y"},
      // only the line feed stops ".": a carriage return stays in the group
      {"what=3\r&code=0&msg=x\r\ny", "3\r", "0", "x\r\ny"},
  };
  for (const auto& c : cases) {
    auto map = MosselSDKUtil::stringToDictionary(c.message);
    EXPECT_EQ(map["what"], c.what) << c.message;
    EXPECT_EQ(map["code"], c.code) << c.message;
    EXPECT_EQ(map["msg"], c.msg) << c.message;
  }
}

TEST(MosselSDKUtilTest, LongFirstLinesKeepTheirMeaning) {
  // A first line of several megabytes (a login answer with a large payload) is no special case.
  const std::string big(6 << 20, 'x');
  struct Case {
    std::string message;
    std::string what, code, msg;
  };
  // The large text moves through msg, what, code and the skipped prefix, so each of them is tried
  // with several megabytes.
  const Case cases[] = {
      {"what=7&code=0&msg=" + big, "7", "0", big},
      {"what=" + big + "&code=0&msg=m", big, "0", "m"},
      {"what=7&code=" + big + "&msg=\n" + big, "7", big, "\n" + big},
      {big + "what=7&code=1&msg=&msg=" + big, "7", "1&msg=", big},
      {big + "\nwhat=7&code=1&msg=m", "7", "1", "m"},
  };
  for (const auto& c : cases) {
    auto map = MosselSDKUtil::stringToDictionary(c.message);
    // Compared as a bool with a 40-character excerpt, because EXPECT_EQ would print megabytes on a
    // failure.
    EXPECT_TRUE(map["what"] == c.what) << map["what"].substr(0, 40);
    EXPECT_TRUE(map["code"] == c.code) << map["code"].substr(0, 40);
    EXPECT_TRUE(map["msg"] == c.msg) << map["msg"].substr(0, 40);
  }
}

TEST(MosselSDKUtilTest, TextWithoutTheFormGivesTheDefaultAndOneStdoutLine) {
  // The three texts have no fields at all, a line feed between what and code, and the fields in
  // the wrong order.
  for (const std::string text : {"hello", "what=8\n&code=0&msg=", "what=8&msg=&code=0"}) {
    testing::internal::CaptureStdout();
    auto map = MosselSDKUtil::stringToDictionary(text);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(map, (std::map<std::string, std::string>{
                       {"what", "1000"}, {"code", "1000"}, {"msg", "default1000"}}))
        << text;
    ASSERT_FALSE(out.empty());
    // If the first line feed is also the last character, exactly one line was written.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    EXPECT_TRUE(out.ends_with(" Exception caught.\n")) << out;
  }
  // An absent text is not treated as a malformed one: the map is empty and lacks the default
  // entries.
  EXPECT_TRUE(MosselSDKUtil::stringToDictionary(std::nullopt).empty());
}

TEST(MosselSDKUtilTest, Base64RoundTripsUtf8AndRejectsBadText) {
  struct Case {
    std::string plain, encoded;
  };
  // One, two and three input bytes end in two, one and no padding signs.
  const Case cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"中文", "5Lit5paH"}};
  for (const auto& c : cases) {
    EXPECT_EQ(MosselSDKUtil::Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(MosselSDKUtil::Base64Decode(c.encoded), c.plain);
  }
  // Bytes that are not UTF-8 come back as replacement characters: ff, fe, then a cut-short "中".
  EXPECT_EQ(MosselSDKUtil::Base64Decode(std::string("//4/5Lg=")),
            "\xEF\xBF\xBD\xEF\xBF\xBD?\xEF\xBF\xBD");
  EXPECT_EQ(MosselSDKUtil::Base64Encode(std::nullopt), "");
  EXPECT_EQ(MosselSDKUtil::Base64Decode(std::string()), "");
  // In order: a length that is no multiple of four, a group with a single data character, data
  // after padding, and a character outside the alphabet.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9*"})
    EXPECT_THROW(MosselSDKUtil::Base64Decode(std::string(bad)), std::invalid_argument) << bad;
}

// A carriage return counts as surrounding space, so the "3\r" that stringToDictionary can leave in
// a group still reads as 3.
TEST(MosselSDKUtilTest, ToInt32ReadsSignedDecimalWithSurroundingSpace) {
  EXPECT_EQ(MosselSDKUtil::toInt32(" -2 "), -2);
  EXPECT_EQ(MosselSDKUtil::toInt32("+7"), 7);
  EXPECT_EQ(MosselSDKUtil::toInt32("3\r"), 3);
  EXPECT_EQ(MosselSDKUtil::toInt32("-2147483648"), INT32_MIN);
  for (const char* bad : {"", " ", "1 2", "0x10", "1.0", "-"})
    EXPECT_THROW(MosselSDKUtil::toInt32(bad), std::invalid_argument) << bad;
  // One above the int32 maximum of 2147483647, then a number too large even for 64 bits. Both are
  // well formed, so the error is out_of_range and not invalid_argument.
  EXPECT_THROW(MosselSDKUtil::toInt32("2147483648"), std::out_of_range);
  EXPECT_THROW(MosselSDKUtil::toInt32("99999999999999999999"), std::out_of_range);
}
