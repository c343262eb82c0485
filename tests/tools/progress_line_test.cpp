// The long tool runs draw a progress line on a terminal only: never into a pipe or a log, and
// not with --quiet.
#include "tools/common/progress_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using tooltest::run;
using tooltest::TempDir;

// Runs the tool with a terminal for its standard output and error; what it printed there.
tooltest::RunResult runOnTerminal(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {tooltest::toolPath(tool)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  tooltest::RunResult r;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed its side
    r.out.append(buf, size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A folder of files to pack or publish, and a key to sign with.
struct Inputs {
  TempDir t;
  Inputs() {
    for (int i = 0; i < 40; ++i)
      tooltest::writeFile(t.path() / "src" / ("f" + std::to_string(i)), std::string(1000, 'x'));
    EXPECT_EQ(
        run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "k.pub"}).exitCode, 0);
    EXPECT_EQ(run("publish", {"init", t / "game"}).exitCode, 0);
  }
};

TEST(ProgressLine, DrawnOnATerminalOnlyAndNotWithQuiet) {
  Inputs in;
  const TempDir& t = in.t;
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* line;  // how the progress line starts
  };
  const std::vector<Case> cases = {
      {"packtool", {"build", t / "src", t / "p.zab"}, "packtool build: "},
      {"terrainbake", {"--seed", "3", "--tiles", "4", "--out", t / "t.ktrn"}, "terrainbake: "},
      {"publish",
       {"build", t / "game/release.json", "--out", t / "cdn", "--packaged", t / "pkg", "--key",
        t / "k.pem"},
       "publish build: writing packs: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    auto shown = runOnTerminal(c.tool, c.args);
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    const size_t at = shown.out.find(std::string("\r\033[K") + c.line);
    ASSERT_NE(at, std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" left", at), std::string::npos) << shown.out;

    std::vector<std::string> quiet = c.args;
    quiet.push_back("--quiet");
    auto asked = runOnTerminal(c.tool, quiet);
    ASSERT_EQ(asked.exitCode, 0) << asked.out;
    EXPECT_EQ(asked.out.find("\033[K"), std::string::npos) << asked.out;

    auto piped = run(c.tool, c.args);
    ASSERT_EQ(piped.exitCode, 0) << piped.out;
    EXPECT_EQ(piped.out.find("\033[K"), std::string::npos) << piped.out;
    EXPECT_EQ(piped.out.find(c.line), std::string::npos) << piped.out;
  }
}

TEST(ProgressLine, TextSaysWhatIsDoneTheRateAndTheTimeLeft) {
  using toolprogress::progressText;
  struct Case {
    uint64_t files, totalFiles, bytes, totalBytes;
    double seconds;
    const char* text;
  } cases[] = {
      {1000, 20000, 2u << 20, 40u << 20, 2,
       "x: 1000/20000 files, 2.0 MB/40.0 MB, 1.0 MB/s, 38 s left"},
      // Without the bytes the files tell the time left.
      {5, 20, 0, 0, 10, "x: 5/20 files, 30 s left"},
      // Nothing known yet: no rate, no time.
      {0, 0, 0, 0, 0, "x: 0 files"},
      {10, 10, 3u << 20, 3u << 20, 1, "x: 10/10 files, 3.0 MB/3.0 MB, 3.0 MB/s, 0 s left"},
      {1, 100, 512, 0, 0.5, "x: 1/100 files, 0.5 KB, 1.0 KB/s, 50 s left"},
      {1, 0, 1u << 20, 3600u << 20, 1, "x: 1 files, 1.0 MB/3.52 GB, 1.0 MB/s, 59 min 59 s left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressText("x", c.files, c.totalFiles, c.bytes, c.totalBytes, c.seconds), c.text);
}

}  // namespace
