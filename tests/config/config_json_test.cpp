/*
 * Checks the value conversions of ConfigJson directly, without an engine or a server. The kind of
 * exception is part of what is checked: std::invalid_argument for a value of the wrong form or too
 * deep a nesting, std::out_of_range for an integer that does not fit 32 bits, and json::exception
 * for text the JSON parser itself refuses.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/ConfigJson.h"

using nlohmann::json;

TEST(ConfigJsonTest, OnlyTheStringTrueIsOn) {
  struct Case {
    json value;
    bool on;
  };
  // The comparison is exact: the literal true, another letter case and a leading space all count
  // as off.
  const Case cases[] = {{"true", true}, {true, false},    {"True", false}, {"1", false},
                        {1, false},     {nullptr, false}, {"", false},     {" true", false}};
  for (const auto& c : cases) EXPECT_EQ(ConfigJson::Flag(c.value), c.on) << c.value.dump();
}

TEST(ConfigJsonTest, TextFormOfValues) {
  EXPECT_EQ(ConfigJson::Text("http://a/b"), "http://a/b");
  EXPECT_EQ(ConfigJson::Text(8080), "8080");
  EXPECT_EQ(ConfigJson::Text(-3), "-3");
  // Text keeps all digits of a number beyond 32 bits, which Int32 refuses.
  EXPECT_EQ(ConfigJson::Text(json::parse("12345678901")), "12345678901");
}

TEST(ConfigJsonTest, DecimalInt32FromNumbersAndStrings) {
  EXPECT_EQ(ConfigJson::Int32(60), 60);
  EXPECT_EQ(ConfigJson::Int32("60"), 60);
  EXPECT_EQ(ConfigJson::Int32(" -45 "), -45);
  EXPECT_EQ(ConfigJson::Int32("+7"), 7);
  EXPECT_EQ(ConfigJson::Int32("2147483647"), 2147483647);
  for (json bad : {json("30.5"), json(30.5), json("abc"), json(""), json("-"), json("+-5"),
                   json("12a"), json(true), json(nullptr)})
    EXPECT_THROW(ConfigJson::Int32(bad), std::invalid_argument) << bad.dump();
  // One more than the largest 32-bit value: well formed, so the error is about the range.
  EXPECT_THROW(ConfigJson::Int32("2147483648"), std::out_of_range);
  EXPECT_THROW(ConfigJson::Int32(json::parse("12345678901")), std::out_of_range);
}

TEST(ConfigJsonTest, WhiteListMatchesWholeIdentifiersOnly) {
  struct Case {
    const char* list;
    const char* id;
    bool listed;
  };
  // Commas, bars, quotes, brackets and line breaks separate identifiers, but a colon does not:
  // "00:11" is not found in "00:11:22:33".
  const Case cases[] = {
      {"dev-A,dev-B", "dev-B", true},
      {"dev-A,dev-B", "dev-A", true},
      {"dev-A,dev-B", "dev", false},  // a piece of a listed identifier is not listed
      {"dev-A,dev-B", "B", false},
      {"dev-A,dev-B", "dev-A,dev-B", false},
      {"[\"a1b2\", \"c3d4\"]", "c3d4", true},
      {"a1b2|c3d4\r\ne5f6", "e5f6", true},
      {"00:11:22:33", "00:11:22:33", true},
      {"00:11:22:33", "00:11", false},
      {"dev-A", "", false},
      {"", "dev-A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfigJson::ListsIdentifier(c.list, c.id), c.listed) << c.list << " / " << c.id;
}

TEST(ConfigJsonTest, ArraysAndObjectsHaveNoTextForm) {
  for (json bad : {json::array(), json::parse(R"([1])"), json::object(), json::parse(R"({"a":1})")})
    EXPECT_THROW(ConfigJson::Text(bad), std::invalid_argument) << bad.dump();
  EXPECT_EQ(ConfigJson::Text(true), "true");
  EXPECT_EQ(ConfigJson::Text(nullptr), "null");
}

TEST(ConfigJsonTest, ParseRefusesNestingBeyondTheLimit) {
  auto nested = [](int depth) {
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
  };
  EXPECT_NO_THROW(ConfigJson::Parse(nested(ConfigJson::kMaxDepth)));
  EXPECT_THROW(ConfigJson::Parse(nested(ConfigJson::kMaxDepth + 1)), std::invalid_argument);
  EXPECT_THROW(ConfigJson::Parse("{\"a\": " + nested(100000) + "}"), std::invalid_argument);
  // One level is within the limit, so the parser's own exception comes through.
  EXPECT_THROW(ConfigJson::Parse("{"), json::exception);
}
