// rudpecho: the reliable-UDP sample's echo server on a loopback address.
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "common/tool_usage.h"
#include "engine/net/udp.h"
#include "rudp/RudpArgs.h"
#include "rudp/RudpEchoServer.h"

namespace {

// Polled by main's wait loop. The handler does nothing but this store, because a signal handler
// may not lock a mutex or use streams, so the shutdown work is left to main.
std::atomic<bool> gStop{false};

void onSignal(int) {
  gStop = true;
}

const char* kUsage =
    "usage: rudpecho --port P [--bind ADDR] [--max-peers 32] [--seconds S] [--peer-timeout S]\n"
    "  --port P          listen on port P (0: any free port)\n"
    "  --bind ADDR       a loopback address, 127.x.x.x or localhost (default 127.0.0.1)\n"
    "  --max-peers N     clients served at once (default 32)\n"
    "  --seconds S       stop after S seconds (default: run until SIGINT or SIGTERM)\n"
    "  --peer-timeout S  a client without acknowledgement for S seconds is gone (default 30)\n";

int refuse(const std::string& why) {
  std::cerr << "rudpecho: " << why << "\n";
  return toolusage::refuse(kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  RudpEchoServerOptions options;
  std::string port, bind = "127.0.0.1";
  double seconds = 0;
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsage);
  RudpArgs args(argc, argv);
  // A pass ends at the first take that returns true. When none does, control falls through to the
  // refusal, which prints args.error() and the usage text.
  while (args.more()) {
    if (args.take("--port", port) || args.take("--bind", bind) ||
        args.takeInt("--max-peers", options.maxPeers, 1, 4095) ||
        args.takeSeconds("--seconds", seconds) ||
        args.takeSeconds("--peer-timeout", options.peerTimeoutSeconds))
      continue;
    return refuse(args.error());
  }
  // Kept as text until here, so an absent option shows as empty while "0" still counts as given.
  if (port.empty()) return refuse("--port is required");
  std::string error;
  auto address = engine::parseLoopbackAddress(bind, error);
  if (!address) return refuse("refused: " + error);
  auto number = engine::parsePort(port, true, error);
  if (!number) return refuse(error);
  options.bind = {*address, *number};

  // Declared before the server, whose callback locks it: locals are destroyed in reverse order, so
  // the mutex outlives the server.
  std::mutex outMutex;
  auto say = [&](const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
  };
  RudpEchoServer server(options, say);
  // Installed before start(), so a signal that arrives during start-up is remembered and the wait
  // loop ends at once.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  {
    // The address comes first, before any peer's line.
    std::lock_guard lock(outMutex);
    // Runs with outMutex held. Lines from other threads wait for the address line, but calling say
    // on this thread inside start() would deadlock, as std::mutex is not recursive.
    if (!server.start(error)) {
      std::cerr << "rudpecho: " << error << "\n";
      return 1;
    }
    // Uses server.port() and not *number: with --port 0 the real port is known only after start().
    std::cout << "listening on " << engine::UdpEndpoint{*address, server.port()}.toString()
              << std::endl;
  }
  auto end = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(seconds));
  // With seconds at 0 the deadline is ignored. A signal or a passed deadline is noticed after the
  // current 20 ms sleep.
  while (!gStop && (seconds <= 0 || std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.stop();
  say("stopped");
  return 0;
}
