#pragma once
// The process's terminal: whether standard input and output are terminals,
// raw output without a line end (for a status line redrawn in place), and
// the lines typed on standard input, read without blocking the frame loop.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Console {
 public:
  static bool stdoutIsTerminal();
  static bool stdinIsTerminal();
  // Writes `text` to standard output as it is and flushes.
  static void write(std::string_view text);
  // The complete lines (without their line end) that arrived on standard
  // input since the last call; never waits. After end of input, nothing.
  static std::vector<std::string> pollLines();
};

}  // namespace engine
