// docs/game-guide.md, run as written: its `sh` blocks in order as one shell script, its
// `lua` blocks written to the file their first line names, in an empty folder with the
// build's tools and player first on the PATH.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/site.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Block {
  std::string language;
  std::string text;
};

// The fenced blocks of a Markdown text, in order.
std::vector<Block> fencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  Block* open = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else {
        blocks.push_back({line.substr(3), ""});
        open = &blocks.back();
      }
    } else if (open) {
      open->text += line + "\n";
    }
  }
  EXPECT_EQ(open, nullptr) << "a block is not closed";
  return blocks;
}

// The shell script the guide amounts to. A Lua block's first line is "-- <path>".
std::string scriptOf(const std::vector<Block>& blocks, const std::string& folder) {
  std::string script = "set -euo pipefail\ncd '" + folder +
                       "'\n"
                       // A server the guide started goes when the script ends, however it ends.
                       "trap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n"
                       "export PATH=\"" +
                       Site::binary("tools") + ":" + Site::binary("player") + ":$PATH\"\n";
  for (const Block& b : blocks) {
    if (b.language == "sh") {
      script += b.text;
    } else if (b.language == "lua") {
      const std::string first = b.text.substr(0, b.text.find('\n'));
      EXPECT_EQ(first.rfind("-- ", 0), 0u) << "a Lua block names its file: " << first;
      const std::string path = first.substr(3);
      script += "mkdir -p \"$(dirname '" + path + "')\"\ncat > '" + path + "' <<'GUIDE_LUA_END'\n" +
                b.text + "GUIDE_LUA_END\n";
    }
  }
  return script;
}

TEST(GameGuide, EveryCommandRunsAsWritten) {
  const std::string guide = readFile(std::string(KL_SOURCE_DIR) + "/docs/game-guide.md");
  ASSERT_FALSE(guide.empty());
  const std::vector<Block> blocks = fencedBlocks(guide);
  int shell = 0, lua = 0;
  for (const Block& b : blocks) {
    shell += b.language == "sh";
    lua += b.language == "lua";
  }
  ASSERT_GE(shell, 5);
  ASSERT_GE(lua, 2);

  const fs::path dir = fs::temp_directory_path() / ("kl_game_guide_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeFile((dir / "guide.sh").string(), scriptOf(blocks, dir.string()));
  // The guide's own first step sets HOME's build on the PATH; the test's build comes first.
  ProcessResult r = runProcess({"/bin/bash", (dir / "guide.sh").string()}, {{"HOME", dir.string()}},
                               dir.string(), 150);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << "--- stdout\n"
                           << r.out << "\n--- stderr\n"
                           << r.err << "\nthe files are in " << dir;
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace e2e
