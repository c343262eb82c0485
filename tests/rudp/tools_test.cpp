// The sample's tools as processes: a server killed or stopped mid-run, the refusal of
// every address off the loopback, and what each tool prints.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "rudp/RudpClient.h"
#include "rudp_fixture.h"
#include "tools/tool_runner.h"

using namespace std::chrono_literals;
using rudptest::ToolProcess;

namespace {

// Runs a shell command line (for pipes into a tool); exit code and everything printed.
tooltest::RunResult shell(const std::string& command) {
  // The redirection is appended to the end of the command, so in a pipeline it merges stderr into
  // stdout for the last program only. The exit code is the last program's too, which is the tool
  // under test.
  tooltest::RunResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  // If the pipe can't be opened, the caller gets the result as it was constructed, with no output.
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // pclose waits for the shell to end, so it comes after the output has been read to its end. An
  // end other than a normal exit is reported as -1.
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A long run against rudpecho that the server's end interrupts with `signal`.
struct Interrupted {
  RudpReport report;
  // Time from sending the signal until the client's run() has returned.
  std::chrono::steady_clock::duration afterSignal;
  int serverExit;
  // What the server printed after startEcho returned, in order.
  std::vector<std::string> serverLines;
};

// Starts a server and a client, waits until echoes are flowing, signals the server and gathers how
// both ended. The callers differ only in the signal, and so in whether the server can still say
// goodbye.
Interrupted interruptMidRun(int signal) {
  ToolProcess echo("rudpecho", {"--port", "0", "--peer-timeout", "3"});
  int port = rudptest::startEcho(echo);
  EXPECT_GT(port, 0);
  RudpClientOptions o;
  o.to = {0x7f000001, port};
  // Far more messages than can be echoed before the signal, so the run can't end by itself first.
  o.count = 10000000;
  o.peerTimeoutSeconds = 3;
  RudpClient client(o);
  // The client is captured by reference since this thread polls its echoedSoFar() meanwhile. That
  // holds because run.get() below finishes the thread's work before client is destroyed.
  auto run = std::async(std::launch::async, [&client] { return client.run(); });
  // Bounds the wait for the first 100 echoes, so a client that never connects makes the test fail
  // instead of hang.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (client.echoedSoFar() < 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  echo.signal(signal);
  auto signalled = std::chrono::steady_clock::now();
  Interrupted result;
  // Blocks until the client has given up; the time is read straight after, before the server's
  // output is drained, so that draining can't add to it.
  result.report = run.get();
  result.afterSignal = std::chrono::steady_clock::now() - signalled;
  while (auto line = echo.readLine(1s)) result.serverLines.push_back(*line);
  // Collected last, once readLine has no more lines to give.
  result.serverExit = echo.wait();
  return result;
}

// True when `text` is `pattern` with each "#" standing for a number ("0.31", "63,700").
bool looksLike(const std::string& text, const std::string& pattern) {
  // Position in text; it moves forward only, and there is no backtracking.
  size_t t = 0;
  for (char p : pattern) {
    if (p != '#') {
      if (t >= text.size() || text[t++] != p) return false;
      continue;
    }
    size_t start = t;
    // A "#" takes every digit, dot and comma it can. "0.31 s" matches "# s" because the space ends
    // the number, but "3." can't match "#." because the "#" has already taken the dot. The cast is
    // needed since isdigit is undefined for negative char values.
    while (t < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[t])) || text[t] == '.' || text[t] == ','))
      ++t;
    // A "#" must stand for at least one character, so a missing number is a mismatch.
    if (t == start) return false;
  }
  // Text left over after the pattern is a mismatch as well, a final newline included.
  return t == text.size();
}

// The first line of `out` that starts with `prefix`, or "".
std::string lineStarting(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  // getline strips the newline, so patterns matched against the result need none.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

}  // namespace

TEST(RudpTools, ServerKilledMidRunIsALostConnectionAfterThePeerTimeout) {
  // SIGKILL can't be handled, so the server sends no farewell and the client can learn of its end
  // only from silence.
  Interrupted r = interruptMidRun(SIGKILL);
  EXPECT_EQ(r.report.exitCode, 5) << r.report.error;
  // Shows that the connection was in full use when the server died.
  EXPECT_GE(r.report.echoed, 100);
  EXPECT_EQ(r.report.error, "connection lost after " + std::to_string(r.report.echoed) +
                                " of 10000000 messages: no acknowledgement for 3 s");
  // The window lies around the 3 s peer timeout: half a second less, since the last
  // acknowledgement may come before the signal, and 1.5 s more for a loaded machine.
  EXPECT_GE(r.afterSignal, 2500ms);
  EXPECT_LT(r.afterSignal, 4500ms);
}

TEST(RudpTools, ServerStoppedMidRunClosesTheConnectionPromptly) {
  Interrupted r = interruptMidRun(SIGTERM);
  EXPECT_EQ(r.report.exitCode, 5) << r.report.error;
  EXPECT_EQ(r.report.error, "the server closed the connection after " +
                                std::to_string(r.report.echoed) + " of 10000000 messages");
  // Half the 3 s peer timeout, so the client must have been told of the close and not have timed
  // out.
  EXPECT_LT(r.afterSignal, 1500ms);
  EXPECT_EQ(r.serverExit, 0);
  // An ASSERT, because the lines below index into the vector and would read past its end if it
  // were shorter.
  ASSERT_GE(r.serverLines.size(), 3u);
  EXPECT_NE(r.serverLines[0].find(" connected"), std::string::npos);
  EXPECT_NE(r.serverLines[1].find(" gone (server stopping): "), std::string::npos);
  EXPECT_EQ(r.serverLines.back(), "stopped");
}

TEST(RudpTools, EveryAddressOffTheLoopbackIsRefusedBeforeAnySocket) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    // A part of the message the tool must print. It tells refusals apart that share exit code 2,
    // such as "bad port" for both 0 and 70000 and "no port" for an address without one.
    const char* reason;
  } cases[] = {
      {"rudpclient", {"--to", "10.0.0.1:4000"}, "not a loopback address"},
      {"rudpclient", {"--to", "192.168.1.1:4000"}, "not a loopback address"},
      {"rudpclient", {"--to", "8.8.8.8:53"}, "not a loopback address"},
      {"rudpclient", {"--to", "0.0.0.0:4000"}, "every interface"},
      {"rudpclient", {"--to", "example.org:4000"}, "names are not looked up"},
      {"rudpclient", {"--to", "[::1]:4000"}, "IPv6"},
      {"rudpclient", {"--to", "127.0.0.1"}, "no port"},
      {"rudpclient", {"--to", "127.0.0.1:0"}, "bad port"},
      {"rudpclient", {"--to", "127.0.0.1:70000"}, "bad port"},
      {"rudpclient", {"--to", "127.0.0.1:4000", "--size", "8"}, "bad message size"},
      {"rudpclient", {"--to", "127.0.0.1:4000", "--window", "0"}, "--window"},
      {"rudpclient", {"--count", "5"}, "--to is required"},
      {"rudpecho", {"--port", "0", "--bind", "10.0.0.1"}, "not a loopback address"},
      {"rudpecho", {"--port", "0", "--bind", "0.0.0.0"}, "every interface"},
      {"rudpecho", {"--port", "70000"}, "bad port"},
      {"rudpecho", {"--port", "0", "--peer-timeout", "0"}, "--peer-timeout"},
      {"udprelay", {"--listen", "0.0.0.0:0", "--to", "127.0.0.1:9"}, "every interface"},
      {"udprelay", {"--listen", "127.0.0.1:0", "--to", "8.8.8.8:53"}, "not a loopback address"},
      {"udprelay", {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--drop", "2"}, "--drop"},
      {"udprelay",
       {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--delay", "5-1"},
       "bad delay"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = tooltest::run(c.tool, c.args);
    // Code 2 stands for rejected arguments, distinct from the 3 of a refused connection and the 5
    // of a lost one. The last argument is printed to identify the case.
    EXPECT_EQ(r.exitCode, 2) << c.tool << " " << c.args.back() << "\n" << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.tool << " " << c.args.back() << "\n"
                                                       << r.out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing was sent or waited for";
  }
}

TEST(RudpTools, ClientRelayAndServerPrintWhatTheyDid) {
  // One server serves every run below, directly and through the relay, and is stopped only at the
  // end.
  ToolProcess echo("rudpecho", {"--port", "0"});
  int port = rudptest::startEcho(echo);
  ASSERT_GT(port, 0);
  // Quoted because this path goes through the shell; tooltest::run takes its arguments as a list.
  std::string client = tooltest::quote(tooltest::toolPath("rudpclient"));
  std::string to = "127.0.0.1:" + std::to_string(port);

  auto summary = tooltest::run("rudpclient", {"--to", to, "--count", "300", "--sizes", "64,2000"});
  EXPECT_EQ(summary.exitCode, 0) << summary.out;
  // The whole output is compared, newline included, so the tool must print this line and nothing
  // else. The counts are literal and only measured values are "#".
  EXPECT_TRUE(looksLike(summary.out,
                        "300 of 300 echoed in order, 0 missing, 0 duplicated, 0 damaged; # s, "
                        "# msg/s, # MB/s; rtt p50 # ms p99 # ms; # datagrams resent\n"))
      << summary.out;

  // The doubled backslashes reach printf as \n, which turns them into two lines of input. The end
  // of the pipe then ends the interactive session.
  auto typed =
      shell("printf 'hello\\nsecond line\\n' | " + client + " --to " + to + " --interactive");
  EXPECT_EQ(typed.exitCode, 0) << typed.out;
  EXPECT_TRUE(looksLike(lineStarting(typed.out, "echo 1:"), "echo 1: hello (# ms)")) << typed.out;
  EXPECT_TRUE(looksLike(lineStarting(typed.out, "echo 2:"), "echo 2: second line (# ms)"))
      << typed.out;
  EXPECT_NE(typed.out.find("2 of 2 lines echoed"), std::string::npos) << typed.out;

  // With a duplication rate of 1 each datagram is doubled, so the counters can be compared exactly
  // although the number of datagrams varies.
  ToolProcess relay("udprelay",
                    {"--listen", "127.0.0.1:0", "--to", to, "--dup", "1", "--seed", "3"});
  auto relaying = relay.readLine(5s);
  ASSERT_TRUE(relaying);
  const std::string prefix = "relaying 127.0.0.1:";
  ASSERT_EQ(relaying->rfind(prefix, 0), 0u) << *relaying;
  std::string relayPort =
      relaying->substr(prefix.size(), relaying->find(' ', prefix.size()) - prefix.size());
  EXPECT_EQ(*relaying, prefix + relayPort + " to " + to);
  auto through = tooltest::run("rudpclient", {"--to", "127.0.0.1:" + relayPort, "--count", "100"});
  EXPECT_EQ(through.exitCode, 0) << through.out;
  // The relay prints its counters when it is stopped, up before down, so the signal must come
  // after the client has finished.
  relay.signal(SIGTERM);
  auto up = relay.readLine(5s), down = relay.readLine(5s);
  ASSERT_TRUE(up && down);
  EXPECT_TRUE(looksLike(*up, "up: # forwarded, 0 dropped, # duplicated, 0 reordered, 0 corrupted"))
      << *up;
  // Skips the four characters of "up: " and takes the text up to the next space, so "up: 130
  // forwarded" gives "130". The same number must then stand before "duplicated".
  std::string forwarded = up->substr(4, up->find(' ', 4) - 4);
  EXPECT_NE(up->find(" dropped, " + forwarded + " duplicated"), std::string::npos)
      << "every datagram up was duplicated: " << *up;
  EXPECT_EQ(down->rfind("down: ", 0), 0u) << *down;
  EXPECT_EQ(relay.wait(), 0);

  auto refused =
      tooltest::run("rudpclient", {"--to", "127.0.0.1:" + std::to_string(rudptest::freeUdpPort())});
  EXPECT_EQ(refused.exitCode, 3);
  // The port is left out of the comparison because it was picked inside the call and not kept.
  EXPECT_NE(refused.out.find("refused: nothing is listening at 127.0.0.1:"), std::string::npos);

  // SIGINT must end the server as cleanly as SIGTERM does in the test above, with exit code 0.
  echo.signal(SIGINT);
  EXPECT_EQ(echo.wait(), 0);
}

// run() returns only when the process has ended, so a server that ignored --seconds would show up
// in the time. The value 0.3 also checks that fractions are accepted.
TEST(RudpTools, EchoServerStopsByItselfAfterItsSeconds) {
  auto start = std::chrono::steady_clock::now();
  auto r = tooltest::run("rudpecho", {"--port", "0", "--seconds", "0.3"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(r.out.rfind("listening on 127.0.0.1:", 0), 0u) << r.out;
}
