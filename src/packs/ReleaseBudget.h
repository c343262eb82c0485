#pragma once
// The work time a release may spend in one frame (`mReleaseBudgetMs` of both pack
// updaters). Off (0 or less), the release keeps its own pace of records per frame; on, it
// releases records until the budget is spent, at least one per frame.
#include <chrono>

class ReleaseBudget {
 public:
  explicit ReleaseBudget(int milliseconds)
      : budget_(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0)) {}
  bool on() const { return budget_.count() > 0; }
  // Asked once after every record. Spent when the next record, if it takes as long as this
  // one did, would end past the budget. Off: always spent, so each pace rule decides alone.
  bool spent() {
    if (!on()) return true;
    const auto now = Clock::now();
    const auto record = now - last_;
    last_ = now;
    return now - start_ + record >= budget_;
  }
  // A new frame begins.
  void restart() { start_ = last_ = Clock::now(); }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::duration budget_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
};
