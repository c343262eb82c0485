// GPU rendering on the headless device: a frame of the demo scene, and the
// full-screen kernels beside their CPU loops with as many threads as the GL
// rasteriser uses (LP_NUM_THREADS, 2 unless set), all at 1280 x 720.
// GPU timings end with a glFinish and read nothing back; readback and PNG
// writing are timed on their own. The end of the run prints the GPU/CPU ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/pipeline.h"
#include "player/demos/gpu_engine.h"
#include "player/demos/render_demo.h"
#include "render/KernelLoops.h"
#include "render/RenderShaders.h"
#include "times_reporter.h"

namespace {

using namespace engine;

constexpr int kWidth = 1280, kHeight = 720;

int threads() {
  const char* v = std::getenv("LP_NUM_THREADS");
  return v ? std::max(1, std::atoi(v)) : 1;
}

std::unique_ptr<Engine> demoEngine() {
  auto e = std::make_unique<Engine>(player::gpuEngineOptions(kWidth, kHeight));
  player::registerRenderDemoScene(e->scenes());
  e->scenes().loadSceneImmediately("RenderDemo");
  for (int i = 0; i < 3; ++i) e->runFrame();
  RegisterRenderShaders();
  return e;
}

// The demo's picture as a texture resident on the GPU, and as a CPU image.
struct Inputs {
  std::unique_ptr<Engine> engine = demoEngine();
  RenderTexturePtr gpu = RenderPipeline::current().screen();
  Bitmap cpu = gpu->readPixels();
};

void BM_RenderDemoFrame(benchmark::State& state) {
  auto e = demoEngine();
  for (auto _ : state) {
    e->runFrame();
    RenderDevice::get().finish();
  }
  state.SetLabel(gpuInfo().renderer);
}

void BM_FxaaGpu(benchmark::State& state) {
  Inputs in;
  auto fxaa = Material::create(Shader::find("Hidden/FXAA"));
  auto out = std::make_shared<RenderTexture>(kWidth, kHeight);
  for (auto _ : state) {
    blit(in.gpu, out, fxaa.get(), 0);
    RenderDevice::get().finish();
  }
}

void BM_FxaaCpu(benchmark::State& state) {
  Inputs in;
  for (auto _ : state) benchmark::DoNotOptimize(KernelLoops::Fxaa(in.cpu, threads()));
}

// Down to a quarter, one iteration of the two passes, back up.
void BM_BlurGpu(benchmark::State& state) {
  Inputs in;
  auto blur = Material::create(Shader::find("Hidden/GaussianBlur"));
  blur->setFloat("_BlurSpread", 1);
  auto a = std::make_shared<RenderTexture>(kWidth / 4, kHeight / 4);
  auto b = std::make_shared<RenderTexture>(kWidth / 4, kHeight / 4);
  auto out = std::make_shared<RenderTexture>(kWidth, kHeight);
  for (auto _ : state) {
    blit(in.gpu, a);
    blit(a, b, blur.get(), 0);
    blit(b, a, blur.get(), 1);
    blit(a, out);
    RenderDevice::get().finish();
  }
}

void BM_BlurCpu(benchmark::State& state) {
  Inputs in;
  int n = threads();
  for (auto _ : state) {
    Bitmap a = KernelLoops::Resize(in.cpu, kWidth / 4, kHeight / 4, n);
    Bitmap b = KernelLoops::Blur(a, 0, 1, n);
    a = KernelLoops::Blur(b, 1, 1, n);
    benchmark::DoNotOptimize(KernelLoops::Resize(a, kWidth, kHeight, n));
  }
}

void BM_Readback(benchmark::State& state) {
  Inputs in;
  for (auto _ : state) benchmark::DoNotOptimize(in.gpu->readPixels());
}

void BM_WritePng(benchmark::State& state) {
  Inputs in;
  std::string path = "/tmp/bench_render_" + std::to_string(getpid()) + ".png";
  for (auto _ : state) writePng(path, in.cpu);
  std::remove(path.c_str());
}

BENCHMARK(BM_RenderDemoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxaaGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FxaaCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Readback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The CPU loops use as many threads as the rasteriser.
  TimesReporter reporter;
  RunGpuBenchmarks(&argc, argv, reporter);
  auto ratio = [&](const char* gpu, const char* cpu, const char* what) {
    if (reporter.ms.count(gpu) && reporter.ms.count(cpu))
      std::printf("%s: GPU %.2f ms, CPU loop %.2f ms, ratio %.2f (goal <= 1), %d threads\n", what,
                  reporter.ms[gpu], reporter.ms[cpu], reporter.ms[gpu] / reporter.ms[cpu],
                  threads());
  };
  ratio("BM_FxaaGpu", "BM_FxaaCpu", "FXAA 1280x720");
  ratio("BM_BlurGpu", "BM_BlurCpu", "blur 1280x720 (down 4, 1 iteration, up)");
  if (reporter.ms.count("BM_RenderDemoFrame"))
    std::printf("RenderDemo frame 1280x720: %.2f ms (goal <= 33 ms on 2 threads)\n",
                reporter.ms["BM_RenderDemoFrame"]);
  benchmark::Shutdown();
  return 0;
}
