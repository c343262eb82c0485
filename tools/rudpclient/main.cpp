// rudpclient: sends test messages to a reliable-UDP echo server on a loopback
// address and checks every echo.
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "common/tool_usage.h"
#include "engine/net/udp.h"
#include "rudp/RudpArgs.h"
#include "rudp/RudpClient.h"
#include "rudp/RudpMessage.h"

namespace {

// Turns the command line into RudpClientOptions, hands them to a RudpClient and passes its report
// on as output and exit code. Every option is checked before the client is created, so a bad one
// ends the program with the usage text and no traffic. The sending and the checking of echoes
// happen in the client; this code merely chooses between its automatic run and its interactive
// mode.
const char* kUsage =
    "usage: rudpclient --to ADDR:P [--count N] [--size B | --sizes a,b,...] [--window W]\n"
    "                  [--unreliable] [--connect-timeout S] [--peer-timeout S] [--interactive]\n"
    "  --to ADDR:P          the echo server, 127.x.x.x or localhost\n"
    "  --count N            messages to send (default 1000)\n"
    "  --size B             bytes per message, header included (16-1048576, default 1024)\n"
    "  --sizes a,b,...      message i takes the (i mod n)-th size\n"
    "  --window W           unanswered messages at most (default 64)\n"
    "  --unreliable         channel 1, unreliable and sequenced: losses are counted, not failures\n"
    "  --connect-timeout S  give up connecting after S seconds (default 3)\n"
    "  --peer-timeout S     the connection is lost after S seconds without acknowledgement\n"
    "                       (default 30)\n"
    "  --interactive        send each line typed, print its echo and round trip\n"
    "exit: 0 all echoed in order and intact, 1 an echo missing, duplicated, out of order or\n"
    "      damaged, 2 bad options, 3 nothing listening, 4 no answer, 5 connection lost\n";

// Prints the specific reason first and the usage text after it, and returns the exit code so that
// main can leave with a single return.
int refuse(const std::string& why) {
  std::cerr << "rudpclient: " << why << "\n";
  return toolusage::refuse(kUsage);
}

// The number is read as a double, so fractions have to be ruled out by hand: 1024.5 becomes 1024
// in the round trip through size_t, differs from the original and is refused. The range test
// stands first so that the cast is made on a value size_t can hold. `out` is written on success
// alone.
bool parseSize(const std::string& text, size_t& out) {
  double v = 0;
  if (!rudpParseNumber(text, v) || v < RudpMessage::kHeaderSize || v > RudpMessage::kMaxSize ||
      v != static_cast<double>(static_cast<size_t>(v)))
    return false;
  out = static_cast<size_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RudpClientOptions options;
  std::string to, size, sizes;
  bool interactive = false;
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsage);
  RudpArgs args(argc, argv);
  // The readers are tried in turn and the first to return true ends this round. If none does, the
  // argument is unknown or its value unusable, and args.error() supplies the reason.
  while (args.more()) {
    if (args.take("--to", to) || args.takeInt("--count", options.count, 1, 10000000) ||
        args.take("--size", size) || args.take("--sizes", sizes) ||
        args.takeInt("--window", options.window, 1, 65536) ||
        args.takeFlag("--unreliable", options.unreliable) ||
        args.takeSeconds("--connect-timeout", options.connectTimeoutSeconds) ||
        args.takeSeconds("--peer-timeout", options.peerTimeoutSeconds) ||
        args.takeFlag("--interactive", interactive))
      continue;
    return refuse(args.error());
  }
  if (to.empty()) return refuse("--to is required");
  if (!size.empty() && !sizes.empty()) return refuse("--size and --sizes exclude each other");
  if (!size.empty() || !sizes.empty()) {
    // Sizes given by the user replace the default list; without the clear they would be appended
    // to it. When neither option is given the default stays.
    options.sizes.clear();
    std::stringstream list(size.empty() ? sizes : size);
    // Splits at commas and keeps the order, since message i takes entry i mod n: with 16,1024 the
    // even messages have 16 bytes and the odd ones 1024.
    for (std::string item; std::getline(list, item, ',');) {
      size_t bytes = 0;
      if (!parseSize(item, bytes))
        return refuse("bad message size \"" + item + "\": expected 16-1048576 bytes");
      options.sizes.push_back(bytes);
    }
    if (options.sizes.empty()) return refuse("no message sizes given");
  }
  std::string error;
  auto endpoint = engine::parseLoopbackEndpoint(to, false, error);
  if (!endpoint) return refuse("refused: " + error);
  options.to = *endpoint;

  RudpClient client(options);
  RudpReport report = interactive ? client.interactive(STDIN_FILENO, std::cout) : client.run();
  // The summary goes to standard output and the error to standard error, so the two can be
  // redirected apart. Both may be present, and the exit code comes from the report either way.
  if (!report.summary.empty()) std::cout << report.summary << std::endl;
  if (!report.error.empty()) std::cerr << report.error << std::endl;
  return report.exitCode;
}
