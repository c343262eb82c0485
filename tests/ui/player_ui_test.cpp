// Runs the player on its scripted update UI and reads what it printed and traced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing trace or output shows up as
// a failed check on its text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  fs::path player = fs::path(KL_BINARY_DIR) / "player" / "player";
  if (!fs::exists(player)) GTEST_SKIP() << "player not built";
  fs::path dir = fs::path(KL_BINARY_DIR) / "test_tmp" / "player_ui";
  fs::create_directories(dir);
  fs::path trace = dir / "trace.txt", output = dir / "out.txt";
  // With /dev/null as its input the player cannot wait on a terminal, and 2>&1 puts its errors
  // into the file that the checks below print on failure.
  std::string cmd = player.string() + " --ui-demo --auto-ok 2 --auto-ok-delay 0.2 --unthrottled" +
                    " --seconds 30 --persistent " + (dir / "p").string() + " --ui-trace " +
                    trace.string() + " < /dev/null > " + output.string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(output);

  std::string out = slurp(output);
  EXPECT_NE(out.find("demo: the network-error OK reached its callback"), std::string::npos) << out;
  EXPECT_NE(out.find("demo: the download OK reached its callback"), std::string::npos);
  EXPECT_NE(out.find("demo: finished"), std::string::npos);
  EXPECT_NE(out.find("+ [ OK ]"), std::string::npos);

  const std::string root = "UIRoot/FpsCanvas/ResConnectInfo/";
  auto recs = records(slurp(trace));
  ASSERT_FALSE(recs.empty());
  // A record that is not found gives recs.size(), which compares as later than every real index.
  auto find = [&](const std::string& kind, const std::string& path, size_t from = 0) {
    for (size_t i = from; i < recs.size(); ++i)
      if (recs[i].size() >= 3 && recs[i][1] == kind && recs[i][2] == root + path) return i;
    return recs.size();
  };
  size_t shown = find("show", "content/CC/NetError");
  size_t content = find("text", "content/CC/NetError/Content");
  size_t click = find("click", "content/CC/NetError/OK");
  size_t hidden = find("hide", "content/CC/NetError");
  // Bounding the last index first lets the chain below prove presence as well as order: shown <
  // content < click < hidden < recs.size().
  ASSERT_LT(hidden, recs.size());
  EXPECT_LT(shown, content);
  EXPECT_LT(content, click);
  EXPECT_LT(click, hidden);
  ASSERT_EQ(recs[content].size(), 4u);
  EXPECT_NE(recs[content][3].find("[1001]"), std::string::npos);
  EXPECT_LT(find("text", "content/CB/Loading/TextProgress"), recs.size());
  EXPECT_LT(find("show", "content/CB/Progressing"), recs.size());
  // The lookup silently passes over records with fewer than three fields, so malformed lines are
  // caught here.
  for (auto& r : recs) EXPECT_GE(r.size(), 3u);
}

}  // namespace
