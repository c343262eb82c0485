// cdnserver: serves a folder on 127.0.0.1 like the CDN, with optional faults.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/tool_usage.h"
#include "engine/io/cdn_server.h"

namespace {

// Set by the signal handler and polled by the wait loop in main every 100 ms, so the server is
// stopped from ordinary code and not inside the handler.
std::atomic<bool> gStop{false};

void onSignal(int) {
  gStop = true;
}

const char* kUsage =
    "usage: cdnserver --root FOLDER [--port P] [--fault SPEC]... [--no-control]\n"
    "                 [--port-file FILE] [--quiet]\n"
    "  --port P        listen on 127.0.0.1:P (default: any free port)\n"
    "  --fault SPEC    e.g. \"prefix=/zip7.zab,drop=4096\"; keys: prefix, drop=N,\n"
    "                  stall=N:S, whole, status=C, throttle=B, nolength, times=K\n"
    "  --no-control    do not answer /__faults (GET lists, POST adds, DELETE clears)\n"
    "  --port-file F   write the port to F once listening\n"
    "  --quiet         do not print a line per request\n";

}  // namespace

int main(int argc, char** argv) {
  engine::CdnServerOptions options;
  std::vector<std::string> faults;
  std::string portFile;
  bool quiet = false;
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsage);
  // An option that takes a value consumes it with ++i. If it comes last, its hasValue test fails
  // and it drops through to the usage refusal.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--root" && hasValue) {
      options.root = argv[++i];
    } else if (a == "--port" && hasValue) {
      std::string v = argv[++i];
      // Parsing stops at the first character that is not a digit, so "80x" yields 80 with p on the
      // x and is refused because p is not at the end. The range check also refuses an explicit 0.
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), options.port);
      if (ec != std::errc() || p != v.data() + v.size() || options.port < 1 ||
          options.port > 65535) {
        std::cerr << "cdnserver: bad port " << v << "\n";
        return 2;
      }
    } else if (a == "--fault" && hasValue) {
      faults.push_back(argv[++i]);
    } else if (a == "--port-file" && hasValue) {
      portFile = argv[++i];
    } else if (a == "--no-control") {
      options.control = false;
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return toolusage::refuse(kUsage);
    }
  }
  if (options.root.empty()) return toolusage::refuse(kUsage);

  engine::CdnServer server(options);
  std::string error;
  // A spec that cannot be added ends the run here, before the server starts.
  for (const auto& f : faults) {
    if (!server.addFaults(f, error)) {
      std::cerr << "cdnserver: " << error << "\n";
      return 2;
    }
  }
  if (!quiet) {
    // Set before start so that the first request is reported too. The range and fault parts appear
    // only when the record has them.
    server.setRequestListener([](const engine::CdnRequestRecord& r) {
      std::string line = r.method + " " + r.path + (r.range.empty() ? "" : " [" + r.range + "]") +
                         " -> " + std::to_string(r.status) +
                         (r.fault.empty() ? "" : " (fault " + r.fault + ")") + "\n";
      std::cout << line << std::flush;
    });
  }
  if (!server.start(error)) {
    std::cerr << "cdnserver: " << error << "\n";
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Written only after a successful start, when the port is known. The temporary stream closes at
  // the end of the statement, so the number is in the file before the wait begins.
  if (!portFile.empty()) std::ofstream(portFile) << server.port() << "\n";
  std::cout << "serving " << options.root << " at " << server.baseUrl() << std::endl;
  for (const auto& f : server.faults()) std::cout << "fault " << f.toString() << std::endl;
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.stop();
  return 0;
}
