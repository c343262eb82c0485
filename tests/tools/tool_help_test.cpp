// Every tool answers --help and -h the same way, and a wrong option the opposite way, so that a
// script can page the help and a typo fails the script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using tooltest::TempDir;

struct Captured {
  int exitCode = -1;
  std::string out, err;
};

// Runs the tool in `dir` with standard output and standard error kept apart.
Captured runApart(const TempDir& dir, const std::string& tool,
                  const std::vector<std::string>& args) {
  std::string cmd = "cd " + tooltest::quote(dir.path().string()) + " && " +
                    tooltest::quote(tooltest::toolPath(tool));
  for (const auto& a : args) cmd += " " + tooltest::quote(a);
  const std::string outFile = dir / "stdout.txt", errFile = dir / "stderr.txt";
  cmd += " </dev/null >" + tooltest::quote(outFile) + " 2>" + tooltest::quote(errFile);
  Captured c;
  int status = std::system(cmd.c_str());
  c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.out = tooltest::readFile(outFile);
  c.err = tooltest::readFile(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return c;
}

const char* const kTools[] = {"assetpack", "cdnserver",   "codesign",   "datautil",
                              "packtool",  "publish",     "rudpclient", "rudpecho",
                              "tbxml",     "terrainbake", "udprelay"};

TEST(ToolHelp, HelpGoesToStandardOutputWithExitZeroAndLeavesNothingBehind) {
  for (const char* tool : kTools) {
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool) + " " + option);
      TempDir dir;
      Captured c = runApart(dir, tool, {option});
      EXPECT_EQ(c.exitCode, 0);
      EXPECT_NE(c.out.find("usage"), std::string::npos) << c.out;
      EXPECT_EQ(c.err, "");
      // Help writes no file: no package named after the option, nothing else.
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }
}

TEST(ToolHelp, WrongOptionGoesToStandardErrorWithExitTwo) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    TempDir dir;
    Captured c = runApart(dir, tool, {"--no-such-option"});
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_NE(c.err.find("usage"), std::string::npos) << c.err;
    EXPECT_EQ(c.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// Tools that take a command first also answer "TOOL COMMAND --help".
TEST(ToolHelp, HelpAfterTheCommand) {
  const std::vector<std::vector<std::string>> cases = {{"codesign", "sign", "--help"},
                                                       {"packtool", "build", "-h"},
                                                       {"tbxml", "encode", "--help"},
                                                       {"publish", "build", "--help"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    TempDir dir;
    Captured r = runApart(dir, c[0], {c.begin() + 1, c.end()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage"), std::string::npos);
  }
}

}  // namespace
