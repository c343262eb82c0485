/*
 * Terminal access over POSIX descriptors. Bytes read from standard input gather in one
 * process-wide buffer, and only text up to a newline is handed out, so a half-typed line waits
 * there for a later call.
 */
#include "engine/platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace engine {

namespace {
std::string pending;
bool inputEnded = false;
}  // namespace

bool Console::stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool Console::stdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

void Console::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::vector<std::string> Console::pollLines() {
  std::vector<std::string> lines;
  while (!inputEnded) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // The zero time-out returns at once; POLLHUP also leads to read, which then reports the end of
    // a closed pipe.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      inputEnded = true;
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
  }
  size_t pos;
  while ((pos = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pending.erase(0, pos + 1);
  }
  return lines;
}

}  // namespace engine
