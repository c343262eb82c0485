// The player's render demo: the scene rendered on the GPU and written as PNG.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/bitmap.h"
#include "process.h"

namespace {

std::string player() {
  return std::string(KL_BINARY_DIR) + "/player/player";
}

TEST(RenderDemoE2E, WritesTheSceneAsPngAndFailsOnAnUnwritablePath) {
  std::string scratch = ::testing::TempDir() + "render_demo_e2e";
  std::filesystem::create_directories(scratch);
  std::string png = scratch + "/demo.png";
  // The CDN options are ignored, as a run.sh command line passes them.
  auto r = e2e::runProcess({player(), "--render-demo", png, "--render-size", "96x64", "--frames",
                            "3", "--demo-cdn", "/nonexistent", "--seconds", "1"},
                           {}, scratch, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  engine::Bitmap b;
  ASSERT_TRUE(engine::readPng(png, b));
  EXPECT_EQ(b.width, 96);
  EXPECT_EQ(b.height, 64);
  // Sky at the top, water mirroring it at the bottom, darker corners from the vignette.
  engine::Rgba32 sky = b.at(48, 4), water = b.at(48, 60), corner = b.at(0, 63);
  EXPECT_GT(sky.b, sky.r + 40);
  EXPECT_GT(water.b, water.r + 20);
  EXPECT_LT(corner.r + corner.g, water.r + water.g);

  // The bolt (rows 8 to 19 here, above the cubes) is drawn anew every frame.
  std::string later = scratch + "/demo11.png";
  r = e2e::runProcess({player(), "--render-demo", later, "--render-size", "96x64", "--frames", "4"},
                      {}, scratch, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  engine::Bitmap next;
  ASSERT_TRUE(engine::readPng(later, next));
  int differ = 0;
  for (int y = 8; y < 20; ++y)
    for (int x = 20; x < 76; ++x) differ += !(b.at(x, y) == next.at(x, y));
  EXPECT_GT(differ, 0);

  r = e2e::runProcess({player(), "--render-demo", "/nonexistent-dir/x.png", "--frames", "1"}, {},
                      scratch, 60);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("writePng: cannot open /nonexistent-dir/x.png"), std::string::npos);
  std::filesystem::remove_all(scratch);
}

TEST(RenderDemoE2E, WithoutADriverTheErrorNamesThePackages) {
  std::string scratch = ::testing::TempDir() + "render_demo_no_driver";
  std::filesystem::create_directories(scratch);
  // The GL dispatch library finds no driver when its vendor list points nowhere.
  auto r = e2e::runProcess({player(), "--render-demo", scratch + "/x.png", "--frames", "1"},
                           {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/vendor.json"}},
                           scratch, 60);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("install the packages libegl-mesa0 and libgl1-mesa-dri"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(scratch + "/x.png"));
  std::filesystem::remove_all(scratch);
}

}  // namespace
