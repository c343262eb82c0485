// The showcase game of the demo's newest content version: its scene "Main" is built by the
// game's logic through the binding sets, with the hero table read from its data package.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "data/TbXml.h"
#include "e2e/site.h"
#include "engine/io/asset_package.h"
#include "engine/render/bitmap.h"

namespace e2e {
namespace {

std::string testName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

const char* kTablePackage = "table$heroes$bytes.ab";

// The text after "showcase: <prefix>" on its log line, or "" when no line has it.
std::string showcaseLine(const PlayerResult& r, const std::string& prefix) {
  std::smatch m;
  if (std::regex_search(r.log, m, std::regex("showcase: " + prefix + "([^\n]*)"))) return m[1];
  return "";
}

// The world is built on the game's tenth frame and its terrain starts on the next: a second of
// game leaves room for that on a slow machine.
const std::vector<std::string> kOneSecondOfGame = {"--main-seconds", "1"};

TEST(ShowcaseE2E, MainIsBuiltWithTheWholeHeroTable) {
  Site site(testName());
  PlayerResult r = site.run(kOneSecondOfGame);
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  ASSERT_TRUE(r.logHas("GameMain.Init: game logic version 4")) << r.log;

  const std::string built = showcaseLine(r, "Main built: ");
  for (const char* name :
       {"Main Camera", "Water", "Height Fog", "Bolt", "Walker", "Canvas/Hero List",
        "Main Camera/Radar", "Canvas/Hero Badge", "Canvas/Tutorial Mask", "Canvas/Start Button"})
    EXPECT_NE(built.find(name), std::string::npos) << name << " missing from: " << built;
  EXPECT_EQ(showcaseLine(r, "hero grid: "), "10000 rows, 12 row views") << r.log;
  EXPECT_TRUE(r.logHas("showcase: selected hero 1 ")) << r.log;
  EXPECT_TRUE(r.logHas("showcase: ui sound hero_select")) << r.log;
  EXPECT_TRUE(r.logHas("showcase: terrain started: 2 grass layers")) << r.log;
  // No blade stands on the lake bed to show through the water.
  EXPECT_TRUE(std::regex_search(r.log, std::regex("grass below the lake's level left out: [1-9]")))
      << r.log;

  // One row's power as the game's logic had it evaluated, against the row as installed.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.log, m, std::regex(R"(showcase: hero (\d+) power (\S+) from (\S+)\n)")))
      << r.log;
  const int id = std::stoi(m[1]);
  const double power = std::stod(m[2]);
  auto package = engine::AssetPackage::open(site.resRoot() + "/" + kTablePackage, 64);
  ASSERT_TRUE(package);
  auto bytes = package->loadBytes("Heroes");
  ASSERT_TRUE(bytes);
  TbXmlError error;
  auto table = TbXml::Load(std::span<const uint8_t>(*bytes), &error);
  ASSERT_TRUE(table) << error.ToString();
  auto heroes = table->docNode.GetNodes("heroes/hero");
  ASSERT_EQ(heroes.size(), 10000u);
  const TbXmlNode* hero = heroes.at(id - 1);
  EXPECT_EQ(hero->GetIntValue("id"), id);
  EXPECT_EQ(hero->GetStringValue("power"), m[3].str());
  const double expected = (hero->GetIntValue("attack") * 2.0 + hero->GetIntValue("defence") +
                           hero->GetIntValue("speed")) *
                              hero->GetIntValue("level") / 10 +
                          std::sqrt(hero->GetIntValue("magic"));
  EXPECT_NEAR(power, expected, 1e-5);
}

// The picture of "Main" shows its world: it waits for the world the logic builds some frames in
// and for the terrain's tiles, instead of showing the interface over an empty sky.
TEST(ShowcaseE2E, ThePictureOfMainIsTakenOnceTheWorldIsDrawn) {
  Site site(testName());
  const std::string screens = site.dir() + "/screens";
  // Four seconds of "Main" hold the picture (taken at most three seconds in); a whole install
  // at the showcase's size takes long on two loaded cores, so the limits are wide.
  PlayerResult r = site.run({"--seconds", "100", "--main-seconds", "4", "--screenshot", screens},
                            {}, true, 150);
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.out.find("no terrain of Main drawn"), std::string::npos) << r.out;
  std::string main;
  for (auto& entry : std::filesystem::directory_iterator(screens))
    if (entry.path().filename().string().ends_with("-main.png")) main = entry.path().string();
  ASSERT_FALSE(main.empty()) << r.out;
  engine::Bitmap picture;
  ASSERT_TRUE(engine::readPng(main, picture));
  // The sky and the interface are blue, grey and gold, with one small green button; the
  // valley's ground and grass are green.
  long green = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const engine::Rgba32 p = picture.at(x, y);
      if (p.g > p.r && p.g > p.b) ++green;
    }
  EXPECT_GT(green, long(picture.width) * picture.height / 5) << main;
}

TEST(ShowcaseE2E, AHeroTableThatDoesNotCheckOutLeavesOnlyTheListOut) {
  Site site(testName());
  ASSERT_EQ(site.run().exitCode, 0);
  const std::string path = site.resRoot() + "/" + kTablePackage;
  std::string bytes = readFile(path);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] ^= 0x01;
  writeFile(path, bytes);

  PlayerResult r = site.run(kOneSecondOfGame);
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_TRUE(r.logHas("hotfix asset package error:")) << r.log;
  EXPECT_TRUE(r.logHas("showcase: hero list skipped: the hero table is empty")) << r.log;
  const std::string built = showcaseLine(r, "Main built: ");
  EXPECT_NE(built.find("Water"), std::string::npos) << built;
  EXPECT_EQ(built.find("Hero List"), std::string::npos) << built;
  EXPECT_TRUE(r.logHas("GameMain: frame")) << r.log;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The settings panel switches quality live and stores the choice; a notched phone gets its
// top row moved below the notch.
TEST(ShowcaseE2E, TheSettingsPanelSwitchesQualityAndTheNextStartKeepsTheChoice) {
  Site site(testName());
  // The showcase's own screen: a landscape phone without a notch.
  site.setDevice({{"screenWidth", 1280}, {"screenHeight", 720}, {"orientation", "landscapeLeft"}});
  // The steps take 3.4 s of "Main"; the install before them may be slow on two loaded cores.
  const std::vector<std::string> steps = {"--seconds", "60", "--main-seconds", "3.4"};
  PlayerResult first = site.run(steps, {}, true, 120);
  ASSERT_EQ(first.exitCode, 0) << first.describe();
  for (const char* line :
       {"settings: quality 0 Low: FXAA off, bloom off, vignette off, grass off, reflection off, "
        "resolution target 1440 px",
        "settings: quality 1 Mid: FXAA on, bloom on, vignette off, grass on, reflection off",
        "settings: quality 2 High: FXAA on, bloom on, vignette on, grass on, reflection on"})
    EXPECT_TRUE(first.logHas(line)) << line << "\n" << first.log;
  EXPECT_TRUE(
      first.logHas("settings: panel on the anchors S_RT and S_LB; notch false, offset 0.0 px, "
                   "top row at y 0.0"))
      << first.log;
  EXPECT_NE(first.out.find("[platform] screenshot quality-2.png"), std::string::npos) << first.out;

  // The last choice, high, is what the next start applies; this phone has a notch.
  site.setDevice({{"screenWidth", 1280},
                  {"screenHeight", 720},
                  {"orientation", "landscapeLeft"},
                  {"safeArea", {0, 0, 1280, 660}}});
  PlayerResult second = site.run({"--seconds", "60", "--main-seconds", "1"}, {}, true, 120);
  ASSERT_EQ(second.exitCode, 0) << second.describe();
  EXPECT_TRUE(second.logHas("settings: stored quality 2 (High)")) << second.log;
  EXPECT_TRUE(
      second.logHas("settings: panel on the anchors S_RT and S_LB; notch true, offset 60.0 "
                    "px, top row at y -60.0"))
      << second.log;
}

}  // namespace
}  // namespace e2e
