// Cost of one frame of the engine's loop with many components or many waiting frame tasks.
#include <benchmark/benchmark.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"

namespace {

// The update does almost nothing, so the measured time is mostly the engine's own cost of calling
// it.
struct Ticker : engine::Component {
  long ticks = 0;
  void update() override { ++ticks; }
};

struct Host : engine::Component {};

engine::Task waitEveryEndOfFrame() {
  // Never finishes: each resumption waits again, so the number of waiting tasks stays the same
  // from frame to frame.
  for (;;) co_await engine::WaitForEndOfFrame{};
}

void BM_FrameWithActiveComponents(benchmark::State& state) {
  engine::Engine e;
  const long n = state.range(0);
  for (long i = 0; i < n; ++i) engine::GameObject::create("c")->addComponent<Ticker>();
  e.runFrame();  // starts
  for (auto _ : state) e.runFrame();
  // Rate and invert together give time / (iterations * n), in seconds. A frame of 50 us with
  // 10,000 components yields 5e-9, that is 5 ns each.
  state.counters["ns_per_component"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_FrameWithWaitingTasks(benchmark::State& state) {
  engine::Engine e;
  const long n = state.range(0);
  auto* host = engine::GameObject::create("host")->addComponent<Host>();
  for (long i = 0; i < n; ++i) host->startCoroutine(waitEveryEndOfFrame());
  // One untimed frame first, so that work done only in the first frame stays out of the
  // measurement.
  e.runFrame();
  for (auto _ : state) e.runFrame();
  state.counters["ns_per_task"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FrameWithActiveComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithWaitingTasks)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
