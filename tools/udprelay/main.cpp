// udprelay: a UDP relay between a client and a target on loopback addresses,
// which drops, duplicates, reorders, delays and corrupts datagrams on purpose.
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <span>
#include <string>
#include <thread>

#include "common/tool_usage.h"
#include "engine/net/udp.h"
#include "engine/net/udp_relay.h"
#include "rudp/RudpArgs.h"

namespace {

// Set in the signal handler and polled by main. The handler does nothing else, because very little
// may be done inside one.
std::atomic<bool> gStop{false};

void onSignal(int) {
  gStop = true;
}

const char* kUsage =
    "usage: udprelay --listen ADDR:P --to ADDR:Q [--drop R] [--dup R] [--reorder R]\n"
    "                [--delay MIN-MAX] [--corrupt R] [--seed S] [--seconds S]\n"
    "  --listen ADDR:P   where the client sends (P 0: any free port); 127.x.x.x or localhost\n"
    "  --to ADDR:Q       where the relay forwards; 127.x.x.x or localhost\n"
    "  --drop R          rate 0-1 of datagrams not passed on\n"
    "  --dup R           rate of datagrams sent twice\n"
    "  --reorder R       rate of datagrams held back until a later one has overtaken them\n"
    "  --delay MIN-MAX   each datagram waits MIN to MAX milliseconds (uniform)\n"
    "  --corrupt R       rate of datagrams with one byte flipped\n"
    "  --seed S          the same seed gives the same faults per datagram (default 1)\n"
    "  --seconds S       stop after S seconds (default: run until SIGINT or SIGTERM)\n"
    "Each fault applies both ways; --up-drop, --down-drop and so on set one direction only\n"
    "(up: client to target, down: target to client).\n";

// Returns the value that main passes on as the exit code, so callers can write return refuse(...).
int refuse(const std::string& why) {
  std::cerr << "udprelay: " << why << "\n";
  return toolusage::refuse(kUsage);
}

// A single number means a fixed delay: "5" gives min = max = 5, while "0-5" gives the range. On
// failure min and max may already be changed, so use them only after true.
bool parseDelay(const std::string& text, double& min, double& max) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!rudpParseNumber(text, min)) return false;
    max = min;
  } else if (!rudpParseNumber(text.substr(0, dash), min) ||
             !rudpParseNumber(text.substr(dash + 1), max)) {
    return false;
  }
  // Refuses reversed ranges and anything over a minute. Written as conditions that must hold, it
  // turns down NaN as well.
  return min >= 0 && max >= min && max <= 60000;
}

std::string counters(const char* name, const engine::UdpRelayCounters& c) {
  return std::string(name) + ": " + std::to_string(c.forwarded) + " forwarded, " +
         std::to_string(c.dropped) + " dropped, " + std::to_string(c.duplicated) + " duplicated, " +
         std::to_string(c.reordered) + " reordered, " + std::to_string(c.corrupted) + " corrupted";
}

}  // namespace

int main(int argc, char** argv) {
  engine::UdpRelayOptions options;
  std::string listen, to, seed;
  // Stays 0 without --seconds and is handed on as lifetimeSeconds; the usage text promises a run
  // until a signal for that case.
  double seconds = 0;
  // These arrays hold pointers into options, and the spans in scopes only view the arrays, so all
  // of them have to live as long as the parsing loop. Options apply in the order given: --drop 0.1
  // --up-drop 0 leaves 0.1 only on the way down, while the reverse order sets 0.1 both ways.
  engine::UdpFaults* both[] = {&options.up, &options.down};
  engine::UdpFaults* up[] = {&options.up};
  engine::UdpFaults* down[] = {&options.down};
  struct Scope {
    const char* prefix;
    std::span<engine::UdpFaults*> faults;
  } scopes[] = {{"--", both}, {"--up-", up}, {"--down-", down}};

  // Comes before parsing so that help works without the required options.
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsage);
  RudpArgs args(argc, argv);
  while (args.more()) {
    if (args.take("--listen", listen) || args.take("--to", to) || args.take("--seed", seed) ||
        args.takeSeconds("--seconds", seconds))
      continue;
    bool taken = false;
    for (auto& scope : scopes) {
      std::string p = scope.prefix;
      double rate = 0;
      std::string delay;
      // Writes the parsed value to every direction of the current scope and marks the argument as
      // used.
      auto each = [&](auto set) {
        for (auto* f : scope.faults) set(*f);
        taken = true;
      };
      if (args.takeRate((p + "drop").c_str(), rate)) {
        each([&](engine::UdpFaults& f) { f.drop = rate; });
      } else if (args.takeRate((p + "dup").c_str(), rate)) {
        each([&](engine::UdpFaults& f) { f.duplicate = rate; });
      } else if (args.takeRate((p + "reorder").c_str(), rate)) {
        each([&](engine::UdpFaults& f) { f.reorder = rate; });
      } else if (args.takeRate((p + "corrupt").c_str(), rate)) {
        each([&](engine::UdpFaults& f) { f.corrupt = rate; });
      } else if (args.take((p + "delay").c_str(), delay)) {
        double min = 0, max = 0;
        if (!parseDelay(delay, min, max))
          return refuse("bad delay \"" + delay + "\": expected MIN-MAX milliseconds, e.g. 0-5");
        each([&](engine::UdpFaults& f) {
          f.delayMinMs = min;
          f.delayMaxMs = max;
        });
      }
      // The argument has been dealt with, so the other prefixes must not be tried on whatever
      // follows it.
      if (taken) break;
    }
    if (!taken) return refuse(args.error());
  }
  if (listen.empty() || to.empty()) return refuse("--listen and --to are required");
  std::string error;
  auto from = engine::parseLoopbackEndpoint(listen, true, error);
  if (!from) return refuse("refused: " + error);
  auto target = engine::parseLoopbackEndpoint(to, false, error);
  if (!target) return refuse("refused: " + error);
  if (!seed.empty()) {
    double s = 0;
    // A fraction does not survive the round trip through an integer: 1.5 becomes 1 and is refused.
    // The sign is tested first because converting a negative double to an unsigned type is
    // undefined.
    if (!rudpParseNumber(seed, s) || s < 0 || s != static_cast<double>(static_cast<uint64_t>(s)))
      return refuse("bad seed \"" + seed + "\": expected a whole number");
    options.seed = static_cast<uint64_t>(s);
  }
  options.listenAddress = from->address;
  options.port = from->port;
  options.target = *target;
  options.lifetimeSeconds = seconds;

  engine::UdpRelay relay(options);
  // Installed before start, so a signal that arrives during startup only sets gStop and the wait
  // loop below ends at once, with the counters still printed.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (!relay.start(error)) {
    std::cerr << "udprelay: " << error << "\n";
    return 1;
  }
  // The port is asked from the relay after start, since port 0 in --listen means any free one.
  // endl flushes, so a script reading the output through a pipe sees the address immediately.
  std::cout << "relaying " << engine::UdpEndpoint{from->address, relay.port()}.toString() << " to "
            << target->toString() << std::endl;
  while (!gStop && relay.running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Reached after a signal or when the relay has stopped running by itself. The counters are read
  // only after this call.
  relay.stop();
  std::cout << counters("up", relay.upCounters()) << "\n"
            << counters("down", relay.downCounters()) << std::endl;
  return 0;
}
