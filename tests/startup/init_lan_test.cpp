/*
 * Tests how the language table and the start-up strings are read from a packaged folder, and how a
 * language is chosen from them. The fixture gives the engine a temporary folder as its streaming
 * assets path; a test writes files into it and then calls InitLan, whose strings end up in
 * GlobalUtil's static dictionary. The last test reads the tables of the demo folder instead, and
 * so checks data as well as code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "startup/InitLan.h"

namespace fs = std::filesystem;

namespace {

class InitLanTest : public testing::Test {
 protected:
  void SetUp() override {
    GlobalUtil::ResetForTests();
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    packaged =
        fs::temp_directory_path() / ("kl_lan_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(packaged);
    fs::create_directories(packaged / "config");
    engine.application().setStreamingAssetsPath(packaged.string());
  }
  void TearDown() override {
    fs::remove_all(packaged);
    GlobalUtil::ResetForTests();
  }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((packaged / path).parent_path());
    // Binary mode keeps line ends as given, so the parser sees the same bytes on every platform.
    std::ofstream(packaged / path, std::ios::binary) << text;
  }
  engine::Engine engine;
  fs::path packaged;
};

}  // namespace

TEST_F(InitLanTest, ReadsCodesInDocumentOrderSkippingNonElements) {
  write("config/lan_config",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LanConfigs>\n  <!-- languages -->\n"
        "  <Lan Value=\"zh\"/>\n  text\n  <Other Value=\"en\"/>\n  <NoValue/>\n"
        "  <Lan Value=\"tw\"/>\n</LanConfigs>\n");
  std::string error;
  auto codes = InitLan::ReadLanConfig(error);
  ASSERT_TRUE(codes) << error;
  // Element names below the root are not checked, so Other counts like Lan. An element without a
  // Value still takes its place, as an empty code; comments and loose text add nothing.
  EXPECT_EQ(*codes, (std::vector<std::string>{"zh", "en", "", "tw"}));
}

TEST_F(InitLanTest, BrokenLanguageTablesAreErrors) {
  struct Case {
    const char* text;  // null: no file
    const char* errorPart;
  };
  // An empty file is told apart from an absent one: it exists but is not well-formed XML. A table
  // with the wrong root is well-formed, and its error names the root that was expected.
  const Case cases[] = {
      {nullptr, "missing"},
      {"<LanConfigs><Lan Value=\"zh\"></LanConfigs>", "not well-formed"},
      {"", "not well-formed"},
      {"<Languages><Lan Value=\"zh\"/></Languages>", "<LanConfigs>"},
  };
  for (const auto& c : cases) {
    // Removed first, so that the null case really has no file, whatever the order of the cases.
    fs::remove(packaged / "config/lan_config");
    if (c.text) write("config/lan_config", c.text);
    std::string error;
    EXPECT_FALSE(InitLan::ReadLanConfig(error)) << (c.text ? c.text : "none");
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

TEST_F(InitLanTest, ChoiceAndMapping) {
  struct Case {
    std::string saved;
    std::vector<std::string> listed;
    std::string chosen;
    LanType type;
    std::optional<std::string> sdk;
  };
  // A saved language is kept only if it is listed: "en" against zh and tw falls back to "zh". The
  // mapping then looks at the chosen code alone. "tw" has no SDK language, hence nullopt, while
  // "ja" keeps its code but gets the type zh and the SDK language en-US.
  const Case cases[] = {
      {"", {"en", "zh"}, "zh", LanType::zh, "zh-CN"},
      {"tw", {"zh", "en", "tw"}, "tw", LanType::tw, std::nullopt},
      {"en", {"zh", "tw"}, "zh", LanType::zh, "zh-CN"},
      {"en", {"en"}, "en", LanType::en, "en-US"},
      {"ja", {"zh", "ja"}, "ja", LanType::zh, "en-US"},
      {"fr", {"en"}, "zh", LanType::zh, "zh-CN"},  // "zh" even when it is not listed
  };
  for (const auto& c : cases) {
    std::string chosen = InitLan::ChooseLanguage(c.saved, c.listed);
    EXPECT_EQ(chosen, c.chosen) << c.saved;
    auto mapped = InitLan::MapLanguage(chosen);
    EXPECT_EQ(mapped.type, c.type) << c.saved;
    EXPECT_EQ(mapped.sdkLanguage, c.sdk) << c.saved;
  }
}

TEST_F(InitLanTest, LoadsStringsFirstDefinitionWins) {
  write("config/ja/init_string",
        "<InitStrings><!-- c --><S ID=\"UI_OK\" Value=\"はい\"/><S ID=\"UI_OK\" "
        "Value=\"later\"/><T ID=\"UI_ResLoad_Text\" Value=\"{0}MB\"/></InitStrings>");
  InitLan::LoadInitStrings("ja");
  // Three elements give two entries, since the second UI_OK is dropped. S and T are both read, so
  // the element name plays no part.
  EXPECT_EQ(GlobalUtil::InitStringDic.size(), 2u);
  EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), "はい");
  EXPECT_EQ(GlobalUtil::GetInitString("UI_ResLoad_Text"), "{0}MB");
}

TEST_F(InitLanTest, MissingStringTableIsSilentAndBrokenOneIsAnError) {
  engine::LogCapture log;
  InitLan::LoadInitStrings("zh");
  EXPECT_TRUE(GlobalUtil::InitStringDic.empty());
  EXPECT_TRUE(log.lines().empty());

  write("config/zh/init_string", "<InitStrings><S ID=\"UI_OK\" Value=\"x\"></InitStrings>");
  InitLan::LoadInitStrings("zh");
  EXPECT_TRUE(GlobalUtil::InitStringDic.empty());
  // The capture spans both loads and the first logged nothing, so this single line belongs to the
  // broken table.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Error);
}

// The shipped tables: every language of the language table has a string
// table that holds every ID the update dialogs read, with their placeholders.
TEST(PackagedStrings, EveryLanguageHoldsEveryDialogString) {
  engine::Engine engine;
  engine.application().setStreamingAssetsPath(std::string(KL_SOURCE_DIR) + "/demo/packaged");
  std::string error;
  auto codes = InitLan::ReadLanConfig(error);
  ASSERT_TRUE(codes) << error;
  EXPECT_EQ(*codes, (std::vector<std::string>{"zh", "en", "tw"}));
  const char* ids[] = {"UI_Res_Title",        "UI_Load_Text",       "UI_NetError_Text",
                       "UI_FixError_Text",    "UI_WriteError_Text", "UI_LowQuality_Text",
                       "UI_Update_Text",      "UI_Connecting_Text", "UI_OK",
                       "UI_LoadingDesc_Text", "UI_ResLoad_Text",    "UI_UpdateSize_Text",
                       "UI_UpdateSpeed_Text", "UI_UnCompress"};
  for (const auto& code : *codes) {
    // The first definition of an ID wins, so strings left from the language before could hide an
    // ID that is absent from this table.
    GlobalUtil::ClearInitString();
    InitLan::LoadInitStrings(code);
    for (const char* id : ids) {
      // Looked up with count before the next line uses operator[], which would itself insert an
      // empty entry for an absent ID.
      ASSERT_TRUE(GlobalUtil::InitStringDic.count(id)) << code << " " << id;
      EXPECT_FALSE(GlobalUtil::InitStringDic[id].empty()) << code << " " << id;
    }
    const auto& d = GlobalUtil::InitStringDic;
    // The dialogs fill in numbers through these placeholders; a translation that lost one would
    // show its text without the number.
    EXPECT_NE(d.at("UI_ResLoad_Text").find("{0}"), std::string::npos) << code;
    EXPECT_NE(d.at("UI_UpdateSize_Text").find("{0}"), std::string::npos) << code;
    EXPECT_NE(d.at("UI_UpdateSize_Text").find("{1}"), std::string::npos) << code;
    EXPECT_NE(d.at("UI_UpdateSpeed_Text").find("{0}"), std::string::npos) << code;
  }
  GlobalUtil::ResetForTests();
}
