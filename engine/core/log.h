#pragma once
// The engine log: information, warning and error lines.
//
// Every line goes to the console (stderr; can be silenced), to an optional
// file, and to any attached capture. Lines are written whole and in order;
// writing is thread-safe. `Log::writeLine` is the plain standard-output line
// writer: it bypasses levels and captures nothing but the text.
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  static void info(std::string_view text);
  static void warning(std::string_view text);
  static void error(std::string_view text);
  static void write(LogLevel level, std::string_view text);

  // Plain line to standard output, as a console program would print it.
  static void writeLine(std::string_view text);

  static void setConsoleEnabled(bool on);
  // Runs before each console line, under the log's lock (keep it short; it must
  // not log). A terminal view that draws a line in place ends it here so that
  // log lines never land in its middle. Empty removes it.
  static void setBeforeConsoleLine(std::function<void()> hook);
  // Appends every line to `path` (empty closes the file). Returns false if it cannot be opened.
  static bool setFile(const std::string& path);
  // The last `n` lines written (for crash reports), oldest first.
  static std::vector<std::string> recent(size_t n);

  // Extra receiver of every line (for example the player's UI); returns an id for removal.
  using Listener = std::function<void(const LogLine&)>;
  static int addListener(Listener listener);
  static void removeListener(int id);
};

// Collects every line written while it lives; for tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> texts() const;
  // True if some line's text equals `text` exactly.
  bool has(std::string_view text) const;
  // True if some line's text contains `part`.
  bool contains(std::string_view part) const;
  size_t count(std::string_view text) const;
  void clear();

 private:
  int id_;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace engine
