/*
 * Sends log lines to stderr, an optional file, a short in-memory history and registered listeners.
 * The calls for each level all end in one write function, which serves the first three under a
 * single mutex and calls the listeners after releasing it. The settings sit in one shared state
 * object behind that same mutex. A capture object registers itself as a listener and stores lines
 * under its own mutex for later queries.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <iostream>
#include <map>

namespace engine {

namespace {

struct LogState {
  std::mutex mutex;
  bool console = true;
  std::function<void()> beforeConsoleLine;
  std::ofstream file;
  std::deque<std::string> recent;
  std::map<int, Log::Listener> listeners;
  int nextId = 1;
};

LogState& state() {
  static LogState* s =
      new LogState();  // never destroyed: usable from crash handlers and exit paths
  return *s;
}

const char* prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Warning:
      return "[warning] ";
    case LogLevel::Error:
      return "[error] ";
    default:
      return "";
  }
}

}  // namespace

void Log::info(std::string_view text) {
  write(LogLevel::Info, text);
}
void Log::warning(std::string_view text) {
  write(LogLevel::Warning, text);
}
void Log::error(std::string_view text) {
  write(LogLevel::Error, text);
}

void Log::write(LogLevel level, std::string_view text) {
  std::vector<Listener> listeners;
  LogLine line{level, std::string(text)};
  {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::string formatted = std::string(prefix(level)) + line.text;
    if (s.console) {
      // Runs with the non-recursive mutex held, so the hook must not call back into Log.
      if (s.beforeConsoleLine) s.beforeConsoleLine();
      std::fprintf(stderr, "%s\n", formatted.c_str());
    }
    if (s.file.is_open()) {
      s.file << formatted << '\n';
      s.file.flush();
    }
    s.recent.push_back(formatted);
    if (s.recent.size() > 64) s.recent.pop_front();
    // Copied under the lock and called after it, so a listener may itself log or add and remove
    // listeners without deadlock. One that logs is called again for its own line and must stop
    // that recursion itself.
    for (auto& [id, l] : s.listeners) listeners.push_back(l);
  }
  for (auto& l : listeners) l(line);
}

// Skips the level prefix, file, history and listeners, and prints to stdout even when the console
// is disabled.
void Log::writeLine(std::string_view text) {
  std::lock_guard lock(state().mutex);
  if (state().beforeConsoleLine) state().beforeConsoleLine();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Log::setConsoleEnabled(bool on) {
  std::lock_guard lock(state().mutex);
  state().console = on;
}

void Log::setBeforeConsoleLine(std::function<void()> hook) {
  std::lock_guard lock(state().mutex);
  state().beforeConsoleLine = std::move(hook);
}

bool Log::setFile(const std::string& path) {
  std::lock_guard lock(state().mutex);
  LogState& s = state();
  if (s.file.is_open()) s.file.close();
  // An empty path just ends file logging and counts as success.
  if (path.empty()) return true;
  s.file.open(path, std::ios::app);
  return s.file.is_open();
}

std::vector<std::string> Log::recent(size_t n) {
  std::lock_guard lock(state().mutex);
  auto& r = state().recent;
  // With 64 lines kept and n = 10, start is 54; when n exceeds the size, the test avoids unsigned
  // wraparound and all lines are returned, oldest first.
  size_t start = r.size() > n ? r.size() - n : 0;
  return {r.begin() + static_cast<long>(start), r.end()};
}

int Log::addListener(Listener listener) {
  std::lock_guard lock(state().mutex);
  int id = state().nextId++;
  state().listeners[id] = std::move(listener);
  return id;
}

void Log::removeListener(int id) {
  std::lock_guard lock(state().mutex);
  state().listeners.erase(id);
}

LogCapture::LogCapture() {
  // The lambda holds this, so the destructor has to remove it by id.
  id_ = Log::addListener([this](const LogLine& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() {
  Log::removeListener(id_);
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& l : lines_) out.push_back(l.text);
  return out;
}

bool LogCapture::has(std::string_view text) const {
  return count(text) > 0;
}

bool LogCapture::contains(std::string_view part) const {
  std::lock_guard lock(mutex_);
  for (auto& l : lines_)
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

size_t LogCapture::count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& l : lines_)
    if (l.text == text) ++n;
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace engine
