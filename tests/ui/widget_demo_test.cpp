// Runs the player on its scripted widget demo and reads what it printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "ui/player_run.h"

namespace {

namespace fs = std::filesystem;

TEST(PlayerWidgetDemo, GridKeepsItsViewsRadarKeepsOneMeshAndTapsGoThroughTheHoleOnly) {
  if (!fs::exists(uitest::playerPath())) GTEST_SKIP() << "player not built";
  std::string out;
  ASSERT_EQ(uitest::runPlayer(uitest::runFolder("widget_demo"),
                              "--widget-demo --unthrottled --seconds 30", out),
            0)
      << out;

  std::regex gridLine(
      R"(\[widget-demo\] grid[^:]*: showing (\d+)-(\d+) of 100000, (\d+) item views alive)");
  int lines = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), gridLine), end; it != end; ++it) {
    ++lines;
    EXPECT_EQ((*it)[3], "120") << it->str();
  }
  EXPECT_GT(lines, 20);
  EXPECT_NE(out.find("grid jumped to item 50001: showing 50000-"), std::string::npos) << out;
  EXPECT_NE(out.find("grid jumped to item 100000: showing 99900-99999"), std::string::npos);
  EXPECT_NE(out.find("with 8 row views"), std::string::npos);
  // In the hole the button takes the tap and clicks; on the frame the overlay takes it.
  EXPECT_NE(out.find("taken by Button\n[widget-demo] button clicked"), std::string::npos) << out;
  EXPECT_NE(out.find("(540, 470) taken by Overlay"), std::string::npos);
  // Each new reading tints the fill half and the outline fully; one mesh lives throughout.
  EXPECT_NE(out.find("radar updated: spokes (120, 60, 90, 40), fill (0.20, 0.60, 1.00, 0.50), "
                     "outline (0.20, 0.60, 1.00, 1.00), meshes alive: 1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("radar enabled again: spokes (150, 150, 150, 150)"), std::string::npos);
  EXPECT_EQ(out.find("meshes alive: 2"), std::string::npos);
  EXPECT_NE(out.find("tween: Badge reached (-400, -700)"), std::string::npos);
  EXPECT_NE(out.find("[widget-demo] finished"), std::string::npos);
}

}  // namespace
