/*
 * Keeps the latest log lines in a ring of fixed buffers and, on a fatal signal, writes them with
 * the signal and time to a path prepared earlier. awake() fills that path first, then hooks the
 * log and the signals, so the handler finds its data ready. The handler itself uses raw file calls
 * and the two small writers here.
 */
#include "engine/platform/crash_reporter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// Everything the handler reads is prepared beforehand in fixed buffers: a
// signal handler may not allocate or lock.
constexpr int kLines = 20;
constexpr size_t kLineSize = 256;
char g_reportPath[4096];
char g_lines[kLines][kLineSize];
std::atomic<unsigned> g_lineCount{0};
std::atomic<bool> g_installed{false};

const int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGBUS:
      return "SIGBUS";
  }
  return "signal";
}

// write may accept fewer bytes than asked, so the loop carries on with the rest; an error or zero
// ends it quietly.
void put(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Digits are filled in from the end of the buffer: -45 puts '5', then '4', then '-', and prints
// from there. Negating as unsigned also covers the smallest long long, whose positive value does
// not fit the signed type.
void putNumber(int fd, long long v) {
  char buf[24];
  int i = sizeof buf - 1;
  buf[i] = '\0';
  bool negative = v < 0;
  unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : v;
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (negative) buf[--i] = '-';
  put(fd, buf + i);
}

void onFatalSignal(int sig) {
  int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    put(fd, "signal: ");
    put(fd, signalName(sig));
    put(fd, " (");
    putNumber(fd, sig);
    put(fd, ")\ntime: ");
    putNumber(fd, static_cast<long long>(::time(nullptr)));
    put(fd, "\nlast log lines:\n");
    unsigned count = g_lineCount.load();
    // The count never wraps at the ring size, only the index does: after 23 lines this runs from 3
    // to 22, reading slots 3 to 19 and then 0 to 2, oldest first.
    unsigned first = count > kLines ? count - kLines : 0;
    for (unsigned i = first; i < count; ++i) {
      put(fd, g_lines[i % kLines]);
      put(fd, "\n");
    }
    ::fsync(fd);
    ::close(fd);
  }
  // The handler was installed to run once: the default action now ends the process.
  ::raise(sig);
}

void rememberLine(const LogLine& line) {
  unsigned slot = g_lineCount.fetch_add(1);
  char* dst = g_lines[slot % kLines];
  size_t n = std::min(line.text.size(), kLineSize - 1);
  std::memcpy(dst, line.text.data(), n);
  for (size_t i = 0; i < n; ++i)
    if (dst[i] == '\n') dst[i] = ' ';
  dst[n] = '\0';
}

}  // namespace

bool CrashReporterStartup::installed() {
  return g_installed.load();
}

std::optional<std::string> CrashReporterStartup::previousReport(
    const std::string& persistentFolder) {
  std::ifstream in(persistentFolder + "/" + kReportName, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void CrashReporterStartup::awake() {
  std::string path = app().persistentDataPath() + "/" + kReportName;
  if (path.size() >= sizeof g_reportPath) {
    Log::error("crash reporter: persistent folder path too long, reports disabled");
    return;
  }
  std::memcpy(g_reportPath, path.c_str(), path.size() + 1);
  if (g_installed.exchange(true)) return;
  Log::addListener(rememberLine);
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal unblocked,
  // so the raise at the handler's end terminates the process.
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace engine
