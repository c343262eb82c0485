// Runs the player on its scripted update UI and reads what it printed and traced.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ui/player_run.h"

namespace {

namespace fs = std::filesystem;

// Splits the trace into lines and each line at its tabs. std::getline yields no field once the
// input is used up, so a trailing tab adds no empty field and an empty line becomes a record with
// no fields.
std::vector<std::vector<std::string>> records(const std::string& trace) {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    out.push_back(fields);
  }
  return out;
}

TEST(PlayerUpdateUI, AutoConfirmClicksReachTheCallbacksAndAreTraced) {
  if (!fs::exists(uitest::playerPath())) GTEST_SKIP() << "player not built";
  fs::path dir = uitest::runFolder("player_ui");
  fs::path trace = dir / "trace.txt";
  std::string out;
  ASSERT_EQ(
      uitest::runPlayer(dir,
                        "--ui-demo --auto-ok 2 --auto-ok-delay 0.2 --unthrottled --seconds 30 "
                        "--ui-trace " +
                            trace.string(),
                        out),
      0)
      << out;

  EXPECT_NE(out.find("demo: the network-error OK reached its callback"), std::string::npos) << out;
  EXPECT_NE(out.find("demo: the download OK reached its callback"), std::string::npos);
  EXPECT_NE(out.find("demo: finished"), std::string::npos);
  EXPECT_NE(out.find("+ [ OK ]"), std::string::npos);

  const std::string root = "UIRoot/FpsCanvas/ResConnectInfo/";
  auto recs = records(uitest::slurp(trace));
  ASSERT_FALSE(recs.empty());
  auto find = [&](const std::string& kind, const std::string& path, size_t from = 0) {
    for (size_t i = from; i < recs.size(); ++i)
      if (recs[i].size() >= 3 && recs[i][1] == kind && recs[i][2] == root + path) return i;
    return recs.size();
  };
  size_t shown = find("show", "content/CC/NetError");
  size_t content = find("text", "content/CC/NetError/Content");
  size_t click = find("click", "content/CC/NetError/OK");
  size_t hidden = find("hide", "content/CC/NetError");
  ASSERT_LT(hidden, recs.size());
  EXPECT_LT(shown, content);
  EXPECT_LT(content, click);
  EXPECT_LT(click, hidden);
  ASSERT_EQ(recs[content].size(), 4u);
  EXPECT_NE(recs[content][3].find("[1001]"), std::string::npos);
  EXPECT_LT(find("text", "content/CB/Loading/TextProgress"), recs.size());
  EXPECT_LT(find("show", "content/CB/Progressing"), recs.size());
  for (auto& r : recs) EXPECT_GE(r.size(), 3u);
}

}  // namespace
