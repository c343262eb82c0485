// The player's widget picture: the widget demo rendered on the GPU, its last frame as PNG.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/bitmap.h"
#include "process.h"

namespace {

TEST(WidgetPictureE2E, TheLastFrameShowsTheRadarAndTheGridAndAnUnwritablePathFails) {
  std::string scratch = ::testing::TempDir() + "widget_picture_e2e";
  std::filesystem::create_directories(scratch);
  std::string png = scratch + "/widgets.png";
  auto r = e2e::runProcess({std::string(KL_BINARY_DIR) + "/player/player", "--widget-png", png,
                            "--render-size", "108x234"},
                           {}, scratch, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("[widget-demo] button clicked"), std::string::npos) << r.err;
  engine::Bitmap b;
  ASSERT_TRUE(engine::readPng(png, b));
  ASSERT_EQ(b.width, 108);
  ASSERT_EQ(b.height, 234);
  // Rows from the top: the grid's cells near the top, the radar's green fill at the lower right.
  engine::Rgba32 background = b.at(54, 140), radar = b.at(88, 210), grid = b.at(30, 30);
  EXPECT_GT(radar.g, background.g + 5);
  EXPECT_GT(radar.g, radar.r);
  EXPECT_GT(grid.r, background.r + 20);
  for (auto c : {background, radar, grid}) EXPECT_EQ(c.a, 255);

  r = e2e::runProcess({std::string(KL_BINARY_DIR) + "/player/player", "--widget-png",
                       "/nonexistent-dir/x.png", "--render-size", "32x32"},
                      {}, scratch, 120);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("writePng: cannot open /nonexistent-dir/x.png"), std::string::npos);
  std::filesystem::remove_all(scratch);
}

}  // namespace
