/*
 * Checks that log lines come out with the right level, tag and text, that switches and a player
 * filter can hold them back, and that stored preferences are read back, defaulted or split. Both
 * utilities keep state that outlives a single test, so the fixtures reset it before and after each
 * one. The log tests set the switches, write, then read the captured lines; the preference tests
 * store under a key and read the same key.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "base/LogUtil.h"
#include "base/PrefsUtil.h"

namespace {

class LogUtilTest : public testing::Test {
 protected:
  void SetUp() override { LogUtil::ResetForTests(); }
  void TearDown() override { LogUtil::ResetForTests(); }
  engine::LogCapture log;
};

}  // namespace

TEST_F(LogUtilTest, LineFormatAndLevels) {
  LogUtil::mLog = true;
  LogUtil::mLogError = true;
  LogUtil::Log("hello ", 42, " ", 0.5f);
  LogUtil::LogError("bad ", true);
  LogUtil::LogFormat("{0}/{1}", "a", 2);
  LogUtil::LogErrorFormat("code[{0}]", 2011);
  auto lines = log.lines();
  // The loop below indexes four lines, so a wrong count has to end the test here.
  ASSERT_EQ(lines.size(), 4u);
  struct Expect {
    engine::LogLevel level;
    std::string tail;
  };
  // Arguments are joined without separators, 0.5f prints as 0.5 and true prints as "True".
  const Expect expected[] = {{engine::LogLevel::Info, "[Log]hello 42 0.5"},
                             {engine::LogLevel::Error, "[Error]bad True"},
                             {engine::LogLevel::Info, "[Log]a/2"},
                             {engine::LogLevel::Error, "[Error]code[2011]"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].level, expected[i].level);
    // Guards t[0] to t[4] and substr(5), which throws on a shorter string.
    ASSERT_GE(lines[i].text.size(), 5u);
    const std::string& t = lines[i].text;
    // Only the shape of the leading field is checked, a bracketed three-digit number such as
    // "[042]", not its value.
    EXPECT_TRUE(t[0] == '[' && std::isdigit(static_cast<unsigned char>(t[1])) &&
                std::isdigit(static_cast<unsigned char>(t[2])) &&
                std::isdigit(static_cast<unsigned char>(t[3])) && t[4] == ']')
        << t;
    EXPECT_EQ(lines[i].text.substr(5), expected[i].tail);
  }
}

TEST_F(LogUtilTest, EachKindHasItsOwnSwitch) {
  LogUtil::Log("before configuration");
  LogUtil::LogError("before configuration");
  EXPECT_TRUE(log.lines().empty());

  LogUtil::mLogError = true;
  LogUtil::Log("info");
  LogUtil::LogFormat("info {0}", 1);
  EXPECT_TRUE(log.lines().empty());

  LogUtil::mLogError = false;
  LogUtil::mLog = true;
  LogUtil::LogError("error");
  LogUtil::LogErrorFormat("error {0}", 1);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(LogUtilTest, PlayerFilter) {
  LogUtil::mLog = true;
  struct Case {
    uint64_t logUserId, userId;
    bool written;
  };
  // A log user id of 0 lets every player through; otherwise the ids must match, so 5 against 7 is
  // dropped.
  const Case cases[] = {{5, 7, false}, {5, 5, true}, {0, 7, true}, {0, 0, true}};
  for (const auto& c : cases) {
    log.clear();
    LogUtil::SetLogUserId(c.logUserId);
    LogUtil::SetUserId(c.userId);
    LogUtil::Log("x");
    EXPECT_EQ(log.lines().size(), c.written ? 1u : 0u) << c.logUserId << " " << c.userId;
  }
}

TEST_F(LogUtilTest, EmptyTextWritesNothing) {
  LogUtil::mLog = true;
  LogUtil::mLogError = true;
  const char* nothing = nullptr;
  // A null char pointer counts as empty text, and when the joined text is empty not even the tag
  // is written.
  LogUtil::Log("", nothing, std::string());
  LogUtil::Log();
  LogUtil::LogError(nothing);
  LogUtil::LogFormat("");
  EXPECT_TRUE(log.lines().empty());
}

class PrefsUtilTest : public testing::Test {
 protected:
  void SetUp() override { engine::Prefs::deleteAll(); }
  void TearDown() override { engine::Prefs::deleteAll(); }
};

TEST_F(PrefsUtilTest, ValuesAndDefaults) {
  EXPECT_EQ(PrefsUtil::GetInt("GameQuality", 2), 2);
  EXPECT_EQ(PrefsUtil::GetString("SelectLan", "none"), "none");
  PrefsUtil::SetInt("GameQuality", 1);
  PrefsUtil::SetFloat("Volume", 0.25f);
  PrefsUtil::SetString("SelectLan", "tw");
  // The stored 1 differs from the default 2, so a read that ignored the store would fail.
  EXPECT_EQ(PrefsUtil::GetInt("GameQuality", 2), 1);
  EXPECT_FLOAT_EQ(PrefsUtil::GetFloat("Volume", 1), 0.25f);
  EXPECT_EQ(PrefsUtil::GetString("SelectLan", ""), "tw");
}

TEST_F(PrefsUtilTest, TryGetLocalSplitsKeepingEmptyPieces) {
  struct Case {
    std::string stored;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a|b", {"a", "b"}}, {"a||b", {"a", "", "b"}}, {"a|", {"a", ""}},
      {"|", {"", ""}},     {"plain", {"plain"}},
  };
  for (const auto& c : cases) {
    PrefsUtil::SetString("k", c.stored);
    // The old entry shows that the call replaces the vector's content instead of appending to it.
    std::vector<std::string> val{"stale"};
    EXPECT_TRUE(PrefsUtil::TryGetLocal("k", val, '|')) << c.stored;
    EXPECT_EQ(val, c.pieces) << c.stored;
  }
}

TEST_F(PrefsUtilTest, TryGetLocalFailsOnMissingOrEmpty) {
  std::vector<std::string> val{"stale"};
  EXPECT_FALSE(PrefsUtil::TryGetLocal("missing", val, '|'));
  EXPECT_TRUE(val.empty());
  PrefsUtil::SetString("empty", "");
  // Filled again because the failed call above emptied it.
  val = {"stale"};
  EXPECT_FALSE(PrefsUtil::TryGetLocal("empty", val, '|'));
  EXPECT_TRUE(val.empty());
  PrefsUtil::SetInt("number", 3);
  // A value stored as an int does not count as text, so this fails although the key exists.
  EXPECT_FALSE(PrefsUtil::TryGetLocal("number", val, '|'));
}

TEST_F(LogUtilTest, ExcerptKeepsShortTextAndCutsLongTextAtACharacter) {
  const size_t n = LogUtil::kExcerptBytes;
  EXPECT_EQ(LogUtil::Excerpt(""), "");
  // The limit is inclusive: exactly n bytes come back unchanged, and n + 1 is the first length to
  // be cut.
  EXPECT_EQ(LogUtil::Excerpt(std::string(n, 'a')), std::string(n, 'a'));
  EXPECT_EQ(LogUtil::Excerpt(std::string(n + 1, 'a')),
            std::string(n, 'a') + "... (" + std::to_string(n + 1) + " bytes)");
  // "中" is three bytes: one straddling the cut is left out whole.
  std::string text = std::string(n - 1, 'a') + "中中";
  // Only one byte of room is left after n - 1 letters, so the cut moves back to n - 1. The
  // reported size is that of the whole text, n + 5 bytes.
  EXPECT_EQ(LogUtil::Excerpt(text),
            std::string(n - 1, 'a') + "... (" + std::to_string(text.size()) + " bytes)");
}
