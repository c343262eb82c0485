#pragma once
// One line on the terminal that says how far a long tool run has come: files, bytes, rate and
// the time left, drawn over itself at most ten times a second. It is drawn only when standard
// error is a terminal and the tool was not asked to be quiet, so that logs, pipes and scripts
// see nothing of it; it is wiped when the run ends.
//
//   toolprogress::ProgressLine progress("packtool", quiet);
//   progress.setTotals(files, bytes);
//   for (...) progress.add(1, fileBytes);
//   progress.finish();
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace toolprogress {

inline std::string formatBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
  else if (bytes < uint64_t(1024) * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024 * 1024));
  else
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / (1024.0 * 1024 * 1024));
  return text;
}

inline std::string formatSeconds(double seconds) {
  const long s = long(seconds + 0.5);
  char text[32];
  if (s < 60)
    std::snprintf(text, sizeof text, "%ld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s % 3600 / 60);
  return text;
}

// "LABEL: 1200/20000 files, 3.1 MB/52.0 MB, 1.5 MB/s, 33 s left". A zero total is unknown and
// leaves its part out; the time left comes from the bytes when they are known, else the files
// (or whatever `unit` counts).
inline std::string progressText(const std::string& label, uint64_t files, uint64_t totalFiles,
                                uint64_t bytes, uint64_t totalBytes, double elapsedSeconds,
                                const std::string& unit = "files") {
  std::string text = label + ": " + std::to_string(files);
  if (totalFiles > 0) text += "/" + std::to_string(totalFiles);
  text += " " + unit;
  if (bytes > 0 || totalBytes > 0) {
    text += ", " + formatBytes(bytes);
    if (totalBytes > 0) text += "/" + formatBytes(totalBytes);
  }
  if (elapsedSeconds <= 0) return text;
  if (bytes > 0) text += ", " + formatBytes(uint64_t(double(bytes) / elapsedSeconds)) + "/s";
  double left = -1;
  if (totalBytes > 0 && bytes > 0)
    left = double(totalBytes > bytes ? totalBytes - bytes : 0) * elapsedSeconds / double(bytes);
  else if (totalFiles > 0 && files > 0)
    left = double(totalFiles > files ? totalFiles - files : 0) * elapsedSeconds / double(files);
  if (left >= 0) text += ", " + formatSeconds(left) + " left";
  return text;
}

class ProgressLine {
 public:
  ProgressLine(std::string label, bool quiet, std::string unit = "files")
      : label_(std::move(label)),
        unit_(std::move(unit)),
        shown_(!quiet && isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether the line is drawn at all: work done only for it (a first pass for the totals) can
  // be skipped when it is not.
  bool shown() const { return shown_; }
  void setTotals(uint64_t files, uint64_t bytes) {
    totalFiles_ = files;
    totalBytes_ = bytes;
  }
  void add(uint64_t files, uint64_t bytes) {
    files_ += files;
    bytes_ += bytes;
    draw(false);
  }
  // Wipes the line; what the tool prints next starts on a clean line.
  void finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  void draw(bool force) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string text =
        progressText(label_, files_, totalFiles_, bytes_, totalBytes_, elapsed, unit_);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  using Clock = std::chrono::steady_clock;
  std::string label_, unit_;
  bool shown_;
  bool drawn_ = false;
  uint64_t files_ = 0, totalFiles_ = 0, bytes_ = 0, totalBytes_ = 0;
  Clock::time_point start_ = Clock::now(), lastDraw_{};
};

}  // namespace toolprogress
