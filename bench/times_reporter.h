#pragma once
// A console reporter that also keeps each benchmark's real time per iteration
// (in the benchmark's own unit) by function name, for the figures a bench
// prints side by side after its runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  TimesReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs) ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the benchmarks the command line names through `reporter`. The GL rasteriser reads
// its thread count when the device is made: two, unless LP_NUM_THREADS says otherwise.
inline void RunGpuBenchmarks(int* argc, char** argv, TimesReporter& reporter) {
  setenv("LP_NUM_THREADS", "2", 0);
  benchmark::Initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
