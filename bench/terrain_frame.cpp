// A frame of the terrain demo on the headless device at 320 x 180 with the
// rasteriser on LP_NUM_THREADS threads (2 unless set): the demo as it is
// (tiles culled per view, lower detail past the switch distance, grass by
// patch, distance and density) against the same scene drawing every tile at
// full detail and every grass blade in every frame. Both are timed at the end
// of the flight, with the focus tiles ready; each frame ends with a glFinish.
// The end of the run prints both and their ratio (goal <= 0.4).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/pipeline.h"
#include "player/demos/gpu_engine.h"
#include "player/demos/terrain_demo.h"
#include "terrain/TerrainDetailBatcher.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainTileBatcher.h"
#include "times_reporter.h"

namespace {

using namespace engine;

constexpr int kWidth = 320, kHeight = 180;

// One command per tile, full detail, in every camera view.
class EveryTile : public TerrainTileBatcher {
 public:
  JobHandle OnPerformCulling(BatchGroup&, const CullingContext& context, CullingOutput& out,
                             intptr_t) override {
    if (context.viewType != BatchCullingViewType::Camera) return {};
    const int tiles = owner->bindTerrainInfo.tileSize * owner->bindTerrainInfo.tileSize;
    out.drawCommands = Malloc<BatchDrawCommand>(tiles);
    out.visibleInstances = Malloc<uint32_t>(tiles);
    out.drawRanges = Malloc<BatchDrawRange>(1);
    for (int t = 0; t < tiles; ++t) {
      out.visibleInstances[t] = uint32_t(t % maxInstancePerBatch);
      BatchDrawCommand& c = out.drawCommands[t];
      c = {};
      c.visibleOffset = uint32_t(t);
      c.visibleCount = 1;
      c.batchID = _batchIDs[t / maxInstancePerBatch];
      c.meshID = _meshIDs[t];
      c.materialID = _materialID;
    }
    out.drawRanges[0] = {0, uint32_t(tiles), {}};
    out.drawCommandCount = out.visibleInstanceCount = tiles;
    out.drawRangeCount = 1;
    return {};
  }
};

// Every instance of every layer, one command per layer and batch, in every camera view.
class EveryBlade : public TerrainDetailBatcher {
 public:
  JobHandle OnPerformCulling(BatchGroup&, const CullingContext& context, CullingOutput& out,
                             intptr_t) override {
    if (context.viewType != BatchCullingViewType::Camera) return {};
    const DetailsInfo& d = owner->bindDetailsInfo;
    const int M = maxInstancePerBatch;
    out.visibleInstances = Malloc<uint32_t>(instanceCount);
    out.drawCommands = Malloc<BatchDrawCommand>(int64_t(d.layerCount) * (batchcount + 1));
    out.drawRanges = Malloc<BatchDrawRange>(1);
    int visible = 0, commands = 0;
    for (int i = 0; i < d.layerCount; ++i) {
      const int first = d.layer_detailInstanceInfo[i].LayerStartIndex;
      const int end = first + d.layer_detailInstanceInfo[i].LayerInstanceCount;
      for (int b = first / M; first < end && b <= (end - 1) / M; ++b) {
        BatchDrawCommand& c = out.drawCommands[commands++];
        c = {};
        c.visibleOffset = uint32_t(visible);
        for (int t = std::max(first, b * M); t < std::min(end, (b + 1) * M); ++t)
          out.visibleInstances[visible++] = uint32_t(t - b * M);
        c.visibleCount = uint32_t(visible) - c.visibleOffset;
        c.batchID = _batchIDs[b];
        c.meshID = _meshIDs[i];
        c.materialID = layerMatIDs[i];
      }
    }
    out.drawRanges[0] = {0, uint32_t(commands), {}};
    out.drawCommandCount = commands;
    out.visibleInstanceCount = visible;
    out.drawRangeCount = 1;
    return {};
  }
};

// The demo scene after its flight, ready for more frames; `everything` swaps the renderer's
// own drawing for the two batchers above.
struct DemoRun {
  std::unique_ptr<Engine> engine;
  player::TerrainDemo demo{options()};
  std::unique_ptr<EveryTile> tiles;
  std::unique_ptr<EveryBlade> blades;

  static player::TerrainDemoOptions options() {
    player::TerrainDemoOptions o;
    o.width = kWidth;
    o.height = kHeight;
    return o;
  }
  explicit DemoRun(bool everything) {
    EngineOptions o;
    o.virtualClock = true;
    engine = std::make_unique<Engine>(player::gpuEngineOptions(kWidth, kHeight, o));
    if (everything)
      demo.onStarted = [this](TerrainRuntimeRenderer& r) {
        r.bindTileSettings.visible = false;
        r.binDetailSettings.visible = false;
        tiles = std::make_unique<EveryTile>();
        tiles->InitBatcher(&r);
        blades = std::make_unique<EveryBlade>();
        blades->InitBatcher(&r);
      };
    demo.registerScene(engine->scenes());
    engine->scenes().loadSceneImmediately("TerrainDemo");
    RunLimits limits;
    limits.maxFrames = 200;
    limits.until = [this] { return demo.done(); };
    engine->run(limits);
    if (demo.failed() || !demo.done()) std::fprintf(stderr, "terrain demo did not get ready\n");
  }
  ~DemoRun() {
    if (tiles) tiles->Dispose();
    if (blades) blades->Dispose();
  }
};

void frames(benchmark::State& state, bool everything) {
  DemoRun run(everything);
  for (auto _ : state) {
    run.engine->runFrame();
    RenderDevice::get().finish();
  }
  state.SetLabel(gpuInfo().renderer);
}

void BM_TerrainDemoFrame(benchmark::State& state) {
  frames(state, false);
}
void BM_TerrainEverythingFrame(benchmark::State& state) {
  frames(state, true);
}

BENCHMARK(BM_TerrainDemoFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TerrainEverythingFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  TimesReporter reporter;
  RunGpuBenchmarks(&argc, argv, reporter);
  const char *demo = "BM_TerrainDemoFrame", *all = "BM_TerrainEverythingFrame";
  if (reporter.ms.count(demo) && reporter.ms.count(all))
    std::printf(
        "terrain frame %dx%d, LP_NUM_THREADS=%s: demo %.2f ms, every tile at full detail and "
        "every blade %.2f ms, ratio %.2f (goal <= 0.4)\n",
        kWidth, kHeight, std::getenv("LP_NUM_THREADS"), reporter.ms[demo], reporter.ms[all],
        reporter.ms[demo] / reporter.ms[all]);
  benchmark::Shutdown();
  return 0;
}
