// The cdnserver command line: faults given at start, the port file, and a clean stop.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tool_runner.h"

// POSIX leaves the declaration of environ to the program. It is passed on so that the tool
// inherits this environment.
extern char** environ;

using tooltest::readFile;
using tooltest::TempDir;
using tooltest::writeFile;

TEST(CdnServerTool, ServesWithStartFaultsAndStopsOnSignal) {
  TempDir t;
  writeFile(t.path() / "root/res/zip7.zab", std::string(10000, 'z'));
  writeFile(t.path() / "root/res/zipversion.dis", "7|10000|1");
  std::string tool = tooltest::toolPath("cdnserver"), root = t / "root", portFile = t / "port";
  // The pointers borrow from the strings above, which must outlive the spawn, and the list ends
  // with a null.
  const char* argv[] = {
      tool.c_str(),     "--root",  root.c_str(), "--port-file",
      portFile.c_str(), "--quiet", "--fault",    "prefix=/res/zipversion.dis,status=503,times=1",
      nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  int port = 0;
  // Waits up to 500 * 10 ms, five seconds, for the port to appear. Empty text converts to 0, which
  // keeps the loop going.
  for (int i = 0; i < 500 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port = std::atoi(readFile(portFile).c_str());
  }
  ASSERT_GT(port, 0);

  httplib::Client cli("127.0.0.1", port);
  // Uses up the start fault, which has times=1, so the next request gets the real file.
  auto first = cli.Get("/res/zipversion.dis?=12.5");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  auto second = cli.Get("/res/zipversion.dis?=13.5");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, "7|10000|1");
  auto ranged = cli.Get("/res/zip7.zab", {{"Range", "bytes=9990-"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->body, std::string(10, 'z'));

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // True only if the process exited by itself; death from the signal would fail here. Waiting also
  // reaps the child.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CdnServerTool, RefusesBadArguments) {
  TempDir t;
  EXPECT_EQ(tooltest::run("cdnserver", {}).exitCode, 2);
  EXPECT_EQ(tooltest::run("cdnserver", {"--root", t / "missing"}).exitCode, 2);
  EXPECT_EQ(tooltest::run("cdnserver", {"--root", t.path().string(), "--fault", "drop=x"}).exitCode,
            2);
  // Port 0 is refused when given, though the test above leaves --port out and learns the port from
  // the file.
  EXPECT_EQ(tooltest::run("cdnserver", {"--root", t.path().string(), "--port", "0"}).exitCode, 2);
}
