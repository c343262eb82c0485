// The "RenderDemo" frame at 1280 x 720 on the headless device with 2
// rasteriser threads, effect by effect: plain (no effect), with the planar
// reflection at 0.3, with its blur, with the FXAA and blur features on the
// main view, with everything, and beside them the reflection at scale 1 as
// the reference. The end of the run prints what each effect adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "player/demos/gpu_engine.h"
#include "player/demos/render_demo.h"
#include "times_reporter.h"

namespace {

using namespace engine;
using player::RenderDemoEffects;

// Clears the five on/off effects and leaves the other fields, such as reflectionScale, at their
// defaults, so a benchmark built on this measures just what it switches back on.
RenderDemoEffects none() {
  RenderDemoEffects e;
  e.reflection = e.reflectionBlur = e.features = e.fog = e.lightning = false;
  return e;
}

// Each call builds its own engine and scene, so no effect carries over from the benchmark before.
// Setup stays ahead of the state loop and is not timed.
void runFrames(benchmark::State& state, const RenderDemoEffects& effects) {
  Engine e(player::gpuEngineOptions(1280, 720));
  player::registerRenderDemoScene(e.scenes(), effects);
  e.scenes().loadSceneImmediately("RenderDemo");
  for (int i = 0; i < 3; ++i) e.runFrame();  // shaders compiled, pool filled
  // Waits for the warm-up frames still queued on the device; without it the first timed iteration
  // would also pay for them.
  RenderDevice::get().finish();
  for (auto _ : state) {
    e.runFrame();
    // Inside the timed loop on purpose: runFrame can return before the device has drawn, and the
    // wait makes the figure cover the drawing.
    RenderDevice::get().finish();
  }
}

void BM_Plain(benchmark::State& state) {
  runFrames(state, none());
}

void BM_Reflection(benchmark::State& state) {
  RenderDemoEffects e = none();
  e.reflection = true;
  runFrames(state, e);
}

void BM_ReflectionBlurred(benchmark::State& state) {
  RenderDemoEffects e = none();
  e.reflection = e.reflectionBlur = true;
  runFrames(state, e);
}

void BM_Features(benchmark::State& state) {
  RenderDemoEffects e = none();
  e.features = true;
  runFrames(state, e);
}

void BM_All(benchmark::State& state) {
  // Uses the struct's own defaults, so changing a default there changes what this row measures.
  runFrames(state, RenderDemoEffects{});
}

void BM_ReflectionScale1(benchmark::State& state) {
  RenderDemoEffects e = none();
  e.reflection = true;
  // The one difference from BM_Reflection, so the two rows can be set against each other.
  e.reflectionScale = 1;
  runFrames(state, e);
}

BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reflection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflectionBlurred)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Features)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflectionScale1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  TimesReporter reporter;
  RunGpuBenchmarks(&argc, argv, reporter);
  auto& ms = reporter.ms;
  // A benchmark filter can leave rows out, and indexing the map with a missing name would add a
  // zero, so each block checks its names first.
  auto has = [&](std::initializer_list<const char*> names) {
    for (auto* n : names)
      if (!ms.count(n)) return false;
    return true;
  };
  if (has({"BM_Plain", "BM_Reflection", "BM_ReflectionScale1"})) {
    // Costs are differences from the plain frame. With plain 20 ms, reflection 24 ms and scale 1
    // at 30 ms, cost is 4 and reference 10: 20% of the plain frame, and 0.40 of the full-scale
    // cost.
    double plain = ms["BM_Plain"], cost = ms["BM_Reflection"] - plain;
    double reference = ms["BM_ReflectionScale1"] - plain;
    std::printf("RenderDemo 1280x720: plain %.2f ms, + reflection at 0.3 %.2f ms\n", plain,
                ms["BM_Reflection"]);
    std::printf("reflection at 0.3 adds %.2f ms = %.0f%% of the plain frame (goal <= 25%%)\n", cost,
                100 * cost / plain);
    // Timing noise can bring the reference to zero or below; the ratio is then printed as 0.
    std::printf("reflection at 0.3 %.2f ms beside scale 1 %.2f ms: %.2f of it (goal <= 0.5)\n",
                cost, reference, reference > 0 ? cost / reference : 0.0);
  }
  // These are whole frame times, not differences from the plain frame.
  if (has({"BM_Plain", "BM_ReflectionBlurred", "BM_Features", "BM_All"}))
    std::printf("+ reflection blurred %.2f ms, + FXAA and blur features %.2f ms, all %.2f ms\n",
                ms["BM_ReflectionBlurred"], ms["BM_Features"], ms["BM_All"]);
  benchmark::Shutdown();
  return 0;
}
