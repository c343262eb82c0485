// The grass culling pass, beside its plain reference in the same run: 1M
// instances in 64 x 64 patches of 16 units, 2 layers, draw distance 250, at
// density 1 and 0.5, over four camera views (one iteration = one view, in
// turn). TerrainDetailBatcher::OnPerformCulling (patch range, patch bounds,
// thinning, the culling output) against a loop testing every instance
// against the distance square and the same planes. The counters give the
// visible instances per view of each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/temp_allocator.h"
#include "player/demos/gpu_engine.h"
#include "terrain/TerrainDetailBatcher.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "times_reporter.h"

namespace {

using namespace engine;

constexpr int kPatches = 64;
constexpr float kPatchSize = 16;
constexpr int kLayers = 2;
constexpr int kInstances = 1 << 20;
// 2^20 / 2 / 4,096 gives 128 instances per patch and layer. The division has to come out even, as
// a dropped remainder would leave fewer than kInstances.
constexpr int kPerPatch = kInstances / kLayers / (kPatches * kPatches);
constexpr float kDistance = 250;

struct ViewSetup {
  Vector3 at;
  Vector3 eulerDeg;
};
// A ground-level view, two looking down at an angle, one from high above.
const ViewSetup kViews[] = {{{512, 2, 512}, {0, 0, 0}},
                            {{200, 60, 800}, {35, 135, 0}},
                            {{512, 150, 300}, {60, 0, 0}},
                            {{600, 400, 500}, {90, 0, 0}}};
constexpr int kViewCount = int(sizeof kViews / sizeof kViews[0]);

// The context is given the address of this View's own split, so a filled View must stay where it
// is: a copy would still refer to the first one's split.
struct View {
  std::vector<glm::vec4> planes;
  CullingSplit split{0, 6, 0};
  CullingContext context;
};

// The baked terrain, its batcher and the four views; built once per benchmark.
struct GrassBench {
  std::unique_ptr<Engine> engine;
  TerrainRuntimeRenderer* renderer = nullptr;
  TerrainDetailBatcher batcher;
  View views[kViewCount];

  explicit GrassBench(float density) {
    engine = std::make_unique<Engine>(player::gpuEngineOptions(64, 36));
    renderer = GameObject::create("Terrain")->addComponent<TerrainRuntimeRenderer>();
    renderer->Detail_Batch_Enable = true;
    DetailsInfo& d = renderer->bindDetailsInfo;
    d.patchCount = {kPatches, kPatches};
    d.patchSize = {kPatchSize, kPatchSize};
    d.layerCount = kLayers;
    // The fixed seed gives each GrassBench the same instances, so the batcher and the reference
    // work on equal data at both densities.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < kLayers; ++i) {
      d.layerMeshes.push_back(Mesh::quad(0.3f));
      d.layerMaterials.push_back(Material::create(Shader::find("Batch/Unlit")));
      TileDetailInstanceBatchInfo info;
      info.LayerStartIndex = int(d.allDetailPos.size());
      for (int e = 0; e < kPatches * kPatches; ++e) {
        const float x0 = (e % kPatches) * kPatchSize, z0 = (e / kPatches) * kPatchSize;
        // Start indices count from the front of allDetailPos, not from the layer's start: patch 65
        // (column 1, row 1) starts at 65 * 128 = 8,320 in layer 0 and at 524,288 + 8,320 = 532,608
        // in layer 1.
        info.startIndex.push_back(int(d.allDetailPos.size()));
        info.instanceCount.push_back(kPerPatch);
        // The box just encloses the positions drawn below, whose heights lie between 0 and 1;
        // widening the random range means widening the box too.
        info.center.push_back({x0 + kPatchSize / 2, 0.5f, z0 + kPatchSize / 2});
        info.size.push_back({kPatchSize, 1, kPatchSize});
        for (int t = 0; t < kPerPatch; ++t)
          d.allDetailPos.push_back(
              {x0 + unit(random) * kPatchSize, unit(random), z0 + unit(random) * kPatchSize, 1});
      }
      info.LayerInstanceCount = int(d.allDetailPos.size()) - info.LayerStartIndex;
      d.layer_detailInstanceInfo.push_back(std::move(info));
      DetailPerLayerSettings s;
      s.distance = kDistance;
      s.layer_Density = density;
      renderer->binDetailSettings.layer_detailSetting.push_back(s);
    }
    // No frame is run in this fixture, so the batcher is set up by hand, once all layers and their
    // settings are in place.
    batcher.InitBatcher(renderer);

    GameObject* go = GameObject::create("Camera");
    auto* camera = go->addComponent<Camera>();
    // Far enough that the far plane cuts nothing inside the distance square: its farthest ground
    // corner is about 534 units away, in the view from a height of 400.
    camera->setFarClipPlane(1000);
    for (int v = 0; v < kViewCount; ++v) {
      go->transform()->setPosition(kViews[v].at);
      go->transform()->setRotation(
          Quaternion::euler(kViews[v].eulerDeg.x, kViews[v].eulerDeg.y, kViews[v].eulerDeg.z));
      // One camera serves all the views in turn, so its matrices are read after each move and the
      // planes are copied out before the next.
      Frustum f = Frustum::fromMatrix(camera->projectionMatrix() * camera->worldToCameraMatrix());
      View& view = views[v];
      for (const Plane& p : f.planes)
        view.planes.push_back({p.normal.x, p.normal.y, p.normal.z, p.distance});
      // Set only when the vector is full, since growing it can move its storage.
      view.context.cullingPlanes = view.planes;
      view.context.cullingSplits = {&view.split, 1};
      view.context.lodParameters.cameraPosition = {kViews[v].at.x, kViews[v].at.y, kViews[v].at.z};
    }
  }
  // The body runs before any member is destroyed, so the engine and the renderer still exist while
  // the batcher is disposed of.
  ~GrassBench() { batcher.Dispose(); }
};

void BM_DetailBatcherCulling(benchmark::State& state) {
  GrassBench b(float(state.range(0)) / 100);
  int64_t visible = 0, views = 0;
  for (auto _ : state) {
    // The average leans to the first views when the iteration count is no multiple of four: 6
    // iterations take views 0 and 1 twice, but 2 and 3 once.
    const View& v = b.views[views++ % kViewCount];
    CullingOutput out;
    b.batcher.OnPerformCulling(*b.batcher.m_BatchGroup, v.context, out, 0);
    benchmark::DoNotOptimize(out.visibleInstances);
    visible += out.visibleInstanceCount;
    // Runs inside the timed loop, so its cost is part of the figure; without it temporary memory
    // would pile up over the iterations.
    TempAllocator::current().freeAll();
  }
  state.counters["visible_per_view"] = double(visible) / double(views);
}

// Every instance of every layer: inside the distance square around the
// camera, in front of all planes, and kept by the same rule of ten.
void BM_EveryInstanceReference(benchmark::State& state) {
  GrassBench b(float(state.range(0)) / 100);
  const DetailsInfo& d = b.renderer->bindDetailsInfo;
  const int k = TerrainDetailBatcher::KeepPerBlock(float(state.range(0)) / 100);
  std::vector<uint32_t> indices;
  // Room for every instance, and clear() keeps the capacity, so the timed loop never reallocates.
  indices.reserve(d.allDetailPos.size());
  int64_t visible = 0, views = 0;
  for (auto _ : state) {
    const View& v = b.views[views++ % kViewCount];
    const glm::vec3 cam = v.context.lodParameters.cameraPosition;
    indices.clear();
    for (int i = 0; i < kLayers; ++i) {
      const int first = d.layer_detailInstanceInfo[i].LayerStartIndex;
      const int end = first + d.layer_detailInstanceInfo[i].LayerInstanceCount;
      for (int t = first; t < end; ++t) {
        // The rule goes by the index in allDetailPos, not by the place in the layer. With k = 5,
        // indices ending in 0 to 4 stay; layer 1 starts at 524,288, so its first two instances are
        // dropped.
        if (t % 10 >= k) continue;
        const glm::vec4& p = d.allDetailPos[size_t(t)];
        // Height plays no part: from 400 units straight above, an instance is still within the
        // distance.
        if (std::abs(p.x - cam.x) > kDistance || std::abs(p.z - cam.z) > kDistance) continue;
        bool inside = true;
        // Tests the position alone, not the blade's extent; a point exactly on a plane counts as
        // inside.
        for (const glm::vec4& pl : v.planes)
          if (pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w < 0) {
            inside = false;
            break;
          }
        if (inside) indices.push_back(uint32_t(t));
      }
    }
    benchmark::DoNotOptimize(indices.data());
    visible += int64_t(indices.size());
  }
  state.counters["visible_per_view"] = double(visible) / double(views);
}

// The argument is the density in percent and ends the run's name, which main looks up. UseRealTime
// would add a suffix to that name and the lookup would miss it.
BENCHMARK(BM_DetailBatcherCulling)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryInstanceReference)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // CPU time per iteration (one view) and the visible instances per view.
  for (const char* density : {"100", "50"}) {
    const std::string a = std::string("BM_DetailBatcherCulling/") + density;
    const std::string b = std::string("BM_EveryInstanceReference/") + density;
    // A filter on the command line can leave out either row, and indexing runs with a missing name
    // would insert zeros. The cpu figures are in milliseconds only because both benchmarks set
    // that unit.
    if (reporter.has(a) && reporter.has(b))
      std::printf(
          "grass, density %s%%: %.3f ms per view (%.0f visible) against %.3f ms (%.0f visible), "
          "%.1fx faster (goal >= 10x, <= 0.5 ms per view)\n",
          density, reporter.runs[a].cpu, reporter.runs[a].counters["visible_per_view"],
          reporter.runs[b].cpu, reporter.runs[b].counters["visible_per_view"],
          reporter.runs[b].cpu / reporter.runs[a].cpu);
  }
  benchmark::Shutdown();
  return 0;
}
