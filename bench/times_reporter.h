#pragma once
// A console reporter that also keeps each benchmark's times per iteration (in
// the benchmark's own unit), for the figures a bench prints side by side after
// its runs: the real time by function name, and every run's times and
// counters by its full name (without a statistics suffix).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  TimesReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, double> ms;

  // Each run by its full name (with its arguments): times per iteration and counters.
  struct Times {
    double real = 0;
    double cpu = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Times> runs;

  // With --benchmark_repetitions the median of the repetitions is the figure: it replaces the
  // single runs' rows, and the other statistics rows (mean, spread) are not figures at all.
  void ReportRuns(const std::vector<Run>& reported) override {
    for (auto& r : reported) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      ms[r.run_name.function_name] = r.GetAdjustedRealTime();
      Times& t = runs[r.run_name.str()];
      t.real = r.GetAdjustedRealTime();
      t.cpu = r.GetAdjustedCPUTime();
      for (auto& [name, counter] : r.counters) t.counters[name] = counter;
    }
    ConsoleReporter::ReportRuns(reported);
  }
  bool has(const std::string& name) const { return runs.count(name) > 0; }
};

// Runs the benchmarks the command line names through `reporter`. The GL rasteriser reads
// its thread count when the device is made: two, unless LP_NUM_THREADS says otherwise.
inline void RunGpuBenchmarks(int* argc, char** argv, TimesReporter& reporter) {
  setenv("LP_NUM_THREADS", "2", 0);
  benchmark::Initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
