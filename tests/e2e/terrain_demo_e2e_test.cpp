// The player's terrain demo on a small baked set: the picture shows shaded
// ground with grass and comes out the same every run; a damaged set is
// refused with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/render/bitmap.h"
#include "process.h"

namespace {

std::string binary(const std::string& relative) {
  return std::string(KL_BINARY_DIR) + "/" + relative;
}

// Each test bakes its own small set in its own folder (ctest runs them side by side).
class TerrainDemoE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = ::testing::TempDir() + "terrain_demo_e2e_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(scratch_);
    auto r = e2e::runProcess(
        {binary("tools/terrainbake"), "--seed", "3", "--tiles", "4", "--map-size", "64",
         "--lightmap-size", "32", "--tile-tex-resolution", "64", "--out", scratch() + "/set.ktrn"},
        {}, scratch(), 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }
  const std::string& scratch() const { return scratch_; }
  // The demo at 96 x 54 on `set`, writing `png` and its cache sheet beside it.
  e2e::ProcessResult demo(const std::string& set, const std::string& png) const {
    return e2e::runProcess({binary("player/player"), "--terrain-demo", png, "--terrain-data", set,
                            "--render-size", "96x54", "--terrain-cache", png + ".cache.png"},
                           {}, scratch(), 120);
  }

 private:
  std::string scratch_;
};

TEST_F(TerrainDemoE2E, ShowsShadedGroundWithGrassTheSameEveryRun) {
  const std::string a = scratch() + "/a.png", b = scratch() + "/b.png";
  auto r = demo(scratch() + "/set.ktrn", a);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(demo(scratch() + "/set.ktrn", b).exitCode, 0);
  EXPECT_EQ(e2e::readFile(a), e2e::readFile(b)) << "the same set gives the same picture";

  engine::Bitmap image;
  ASSERT_TRUE(engine::readPng(a, image));
  ASSERT_EQ(image.width, 96);
  ASSERT_EQ(image.height, 54);
  std::set<uint32_t> colours;
  int grass = 0, sky = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const engine::Rgba32 p = image.at(x, y);
      colours.insert(p.r | p.g << 8 | p.b << 16);
      // Blades are a strong green; the meadow's ground is a dull olive.
      if (p.g > 60 && p.g > 1.5 * p.r && p.g > 2 * p.b) ++grass;
      if (p.b > p.g && p.b > p.r) ++sky;
    }
  EXPECT_GT(colours.size(), 200u) << "shaded, not flat";
  EXPECT_GT(grass, 40) << "grass blades in view";
  EXPECT_LT(sky, image.width * image.height / 2) << "the ground fills most of the view";

  engine::Bitmap sheet;
  ASSERT_TRUE(engine::readPng(a + ".cache.png", sheet));
  EXPECT_GT(sheet.width, 5 * 64) << "slice 0 and nine slots side by side";
  EXPECT_NE(r.err.find("(camera): tiles "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; grass "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not all ready"), std::string::npos) << "the focus tiles were ready";
}

TEST_F(TerrainDemoE2E, RefusesADamagedSetWithItsReason) {
  std::string bytes = e2e::readFile(scratch() + "/set.ktrn");
  bytes.resize(bytes.size() / 2);
  e2e::writeFile(scratch() + "/cut.ktrn", bytes);
  auto r = demo(scratch() + "/cut.ktrn", scratch() + "/cut.png");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("terrain data " + scratch() + "/cut.ktrn: section"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(scratch() + "/cut.png"));
}

}  // namespace
