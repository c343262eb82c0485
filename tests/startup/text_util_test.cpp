/*
 * Pins down splitting, trimming and case-blind comparison on plain strings, with no shared state.
 */
#include <gtest/gtest.h>

#include "base/TextUtil.h"

TEST(TextUtil, SplitKeepsEveryFieldEmptyOnesIncluded) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;
  };
  // The field count is the number of bars plus one: empty text gives one empty field, and "|a||"
  // gives four.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"7|1000|3", {"7", "1000", "3"}},
      {"|a||", {"", "a", "", ""}},
      {" a | b ", {" a ", " b "}},  // nothing trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(TextUtil::SplitBar(c.text), c.fields) << c.text;
  EXPECT_EQ(TextUtil::Split("a,b", ','), (std::vector<std::string>{"a", "b"}));
}

TEST(TextUtil, TrimTakesOnlyBlanksAtTheEnds) {
  // The blank between 7 and 1 stays, since only the ends are trimmed.
  EXPECT_EQ(TextUtil::Trim(" \t\r\n7 1\n "), "7 1");
  EXPECT_EQ(TextUtil::Trim("   "), "");
  EXPECT_EQ(TextUtil::Trim("\v7"), "\v7");  // only space, tab, CR and LF are blanks
}

TEST(TextUtil, EqualsNoCaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(TextUtil::EqualsNoCase("BYTES", "bytes"));
  EXPECT_TRUE(TextUtil::EqualsNoCase("", ""));
  EXPECT_FALSE(TextUtil::EqualsNoCase("bytes", "byte"));
  EXPECT_FALSE(TextUtil::EqualsNoCase("[", "{"));  // 0x5B and 0x7B differ by the case bit
}
