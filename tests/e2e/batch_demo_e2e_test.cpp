// The player's batch demo: 10,000 cubes through one batch group, in both buffer modes.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/bitmap.h"
#include "process.h"

namespace {

std::string player() {
  return std::string(KL_BINARY_DIR) + "/player/player";
}

TEST(BatchDemoE2E, BothBufferModesDrawTheSamePicture) {
  std::string scratch = ::testing::TempDir() + "batch_demo_e2e";
  std::filesystem::create_directories(scratch);
  engine::Bitmap pictures[2];
  const char* modes[] = {"raw", "constant"};
  for (int m = 0; m < 2; ++m) {
    std::string png = scratch + "/" + modes[m] + ".png";
    auto r = e2e::runProcess({player(), "--batch-demo", png, "--batch-mode", modes[m],
                              "--render-size", "96x54", "--frames", "1"},
                             {}, scratch, 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One command per window holding visible cubes: one 128 MiB window, or ten of 64 KiB.
    std::string counts = std::string(m == 0 ? "1" : "10") + " commands, 4992 of 10000";
    EXPECT_NE(r.err.find("(camera): " + counts + " instances visible"), std::string::npos) << r.err;
    ASSERT_TRUE(engine::readPng(png, pictures[m]));
    EXPECT_EQ(pictures[m].width, 96);
  }
  // Cubes cover most of the screen; both modes agree pixel for pixel.
  int background = 0;
  for (int y = 0; y < 54; ++y)
    for (int x = 0; x < 96; ++x) {
      engine::Rgba32 a = pictures[0].at(x, y), b = pictures[1].at(x, y);
      EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << ", " << y;
      background += a.r < 30 && a.g < 30 && a.b < 40;
    }
  EXPECT_LT(background, 96 * 54 / 2);

  auto r =
      e2e::runProcess({player(), "--batch-demo", "x.png", "--batch-mode", "fast"}, {}, scratch, 60);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--batch-mode needs raw or constant, not 'fast'"), std::string::npos)
      << r.err;
  std::filesystem::remove_all(scratch);
}

}  // namespace
