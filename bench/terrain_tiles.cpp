// The tile batcher and the tile texture manager, each beside its reference in
// the same run:
//   - culling a 45 x 45 terrain (2,025 tiles) for four views (a camera across
//     the terrain, a camera low over it, one from below, a 4-cascade light
//     view) through OnPerformCulling, against a bare loop testing every
//     tile's bounds against the same planes;
//   - a steady frame (focus in one tile, nothing queued) with 1 and 8 tiled
//     terrains, against the same frame without terrain; a focus update inside
//     the same tile; a one-tile move; one 512 x 512 tile texture rendered and
//     waited for on the GPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/glm_bridge.h"
#include "engine/render/command_buffer.h"
#include "engine/render/gl.h"  // glFinish for the GPU time only
#include "engine/render/light.h"
#include "engine/render/pipeline.h"
#include "engine/render/temp_allocator.h"
#include "player/demos/culling_view.h"
#include "player/demos/gpu_engine.h"
#include "player/demos/tile_terrain.h"
#include "terrain/CullingHelper.h"
#include "terrain/RenderHelper.h"
#include "terrain/TerrainMeshRenderManager.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainShaders.h"
#include "terrain/TerrainTileUpdateExtension.h"
#include "times_reporter.h"

namespace {

using namespace engine;

constexpr int kSide = 45;
constexpr float kTileWorld = 10;

std::unique_ptr<Engine> gpuEngine() {
  return std::make_unique<Engine>(player::gpuEngineOptions(64, 64));
}

MeshPtr tileQuad(int x, int y, int n) {
  const float x0 = x * kTileWorld, z0 = y * kTileWorld;
  // A little height so the bounds are boxes, as real tiles are.
  const float h = 3 * std::sin(0.3f * x) * std::cos(0.2f * y);
  return player::terrainQuad(x0, z0, x0 + kTileWorld, z0 + kTileWorld, n * kTileWorld,
                             {h, h + 2, h, h - 2});
}

// A started terrain object of n x n tiles with its tile cache.
TerrainRuntimeRenderer* addTerrain(int n, int tileTexResolution, const std::string& name) {
  RegisterTerrainShaders();
  player::useWhiteLightmap();
  auto* r = GameObject::create(name)->addComponent<TerrainRuntimeRenderer>();
  r->Tile_Batch_Enable = true;
  r->bindTerrainInfo.TerrainSize = {n * kTileWorld, n * kTileWorld};
  r->bindTerrainInfo.tileSize = n;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      r->bindTilesInfo.meshes.push_back(tileQuad(x, y, n));
      r->bindTilesInfo.meshes_lod.push_back(tileQuad(x, y, n));
    }
  player::useProbeTileMaterials(r->bindTilesInfo, n);
  r->bindTileSettings.tileTexResolution = tileTexResolution;
  r->bindTileSettings.lodSwitchDistance = 60;
  return r;
}

using View = player::CullingView;

View cameraView(glm::vec3 eye, glm::vec3 target, glm::vec3 up = {0, 1, 0}) {
  View v;
  v.eye = eye;
  v.addSplit(glm::perspective(glm::radians(60.0f), 16.0f / 9, 0.3f, 1000.0f) *
             glm::lookAt(eye, target, up));
  return v;
}

// Four cascades along the first camera's view, each a light-aligned box twice the last.
View lightView() {
  View v;
  v.type = BatchCullingViewType::Light;
  v.eye = {-20, 40, -20};
  const glm::vec3 toLight = glm::normalize(glm::vec3(1, 2, 1));
  const glm::vec3 forward = glm::normalize(glm::vec3(225, 0, 225) - v.eye);
  float reach = 0;
  for (int i = 0; i < 4; ++i) {
    const float half = 25.0f * float(1 << i);
    reach += half;
    const glm::vec3 centre = v.eye + forward * reach;
    v.addSplit(glm::ortho(-half, half, -half, half, -300.0f, 300.0f) *
               glm::lookAt(centre + toLight * 100.0f, centre, glm::vec3(0, 1, 0)));
  }
  return v;
}

std::vector<View> views() {
  return {cameraView({-20, 40, -20}, {225, 0, 225}), cameraView({225, 25, 30}, {225, 0, 300}),
          cameraView({225, -60, 225}, {225, 0, 300}), lightView()};
}

const char* kViewNames[] = {"across", "low", "below", "light 4 cascades"};

void BM_TileBatcherView(benchmark::State& state) {
  auto e = gpuEngine();
  TerrainRuntimeRenderer* r = addTerrain(kSide, 16, "Terrain");
  r->bindTileSettings.bShadowCaster = true;
  e->runFrame();  // start: InitRenderer
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  const View v = views()[size_t(state.range(0))];
  const CullingContext c = v.context();
  int64_t visible = 0;
  for (auto _ : state) {
    CullingOutput out;
    b.OnPerformCulling(*b.m_BatchGroup, c, out, 0);
    visible = out.drawCommandCount;
    benchmark::DoNotOptimize(out.drawCommands);
    // As at the end of a frame; a frame renders a few views.
    TempAllocator::current().freeAll();
  }
  state.counters["tiles"] = double(visible);
  state.SetLabel(kViewNames[state.range(0)]);
}

// The reference: every tile's bounds against every split's planes, visible indices into a list.
void BM_BruteForceView(benchmark::State& state) {
  auto e = gpuEngine();
  std::vector<Bounds> bounds;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) bounds.push_back(tileQuad(x, y, kSide)->bounds());
  const View v = views()[size_t(state.range(0))];
  std::vector<int> out;
  out.reserve(bounds.size());
  for (auto _ : state) {
    out.clear();
    for (int t = 0; t < int(bounds.size()); ++t)
      for (const CullingSplit& s : v.splits)
        if (CullingHelper::CalcIntersection(v.planes, s.cullingPlaneOffset, s.cullingPlaneCount,
                                            bounds[size_t(t)])) {
          out.push_back(t);
          break;
        }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["tiles"] = double(out.size());
  state.SetLabel(kViewNames[state.range(0)]);
}

// Frames with `state.range(0)` terrains whose focus sits in one tile with every texture ready.
void BM_SteadyFrame(benchmark::State& state) {
  auto e = gpuEngine();
  const int terrains = int(state.range(0));
  std::vector<TerrainRuntimeRenderer*> rs;
  for (int i = 0; i < terrains; ++i) rs.push_back(addTerrain(8, 16, "T" + std::to_string(i)));
  e->runFrame();
  const glm::vec3 focus{35, 0, 35};
  if (terrains > 0) TerrainMeshRenderManager::GetManager().OnPositionUpdate(focus, 0);
  for (int i = 0; i < 12; ++i) e->runFrame();
  for (auto* r : rs)
    if (!r->rtData->inuseTilePool.JobList.empty()) state.SkipWithError("tiles still queued");
  for (auto _ : state) {
    if (terrains > 0) TerrainMeshRenderManager::instance->OnPositionUpdate(focus, 0);
    e->runFrame();
  }
}

void BM_FocusSameTile(benchmark::State& state) {
  auto e = gpuEngine();
  TerrainRuntimeRenderer* r = addTerrain(8, 16, "Terrain");
  e->runFrame();
  r->OnFocusMove({35, 0, 35});
  float x = 31;
  for (auto _ : state) {
    x = x > 38 ? 31 : x + 0.5f;  // wanders inside tile (3, 3)
    r->OnFocusMove({x, 0, 35});
  }
}

void BM_FocusOneTileMove(benchmark::State& state) {
  auto e = gpuEngine();
  TerrainRuntimeRenderer* r = addTerrain(8, 16, "Terrain");
  e->runFrame();
  bool right = false;
  for (auto _ : state) {
    right = !right;
    r->OnFocusMove({right ? 45.0f : 35.0f, 0, 35});  // tile (4, 3), then (3, 3)
  }
}

// One tile texture (both passes, 512 x 512) recorded, executed and waited for.
void BM_TileTexture512(benchmark::State& state) {
  auto e = gpuEngine();
  TerrainRuntimeRenderer* r = addTerrain(8, 512, "Terrain");
  e->runFrame();
  RenderContext ctx;
  CommandBuffer cmd("tile");
  const glm::vec4 st = TerrainTileUpdateExtension::TileIndexToUVST(*r, 27);
  glFinish();
  for (auto _ : state) {
    RenderHelper::RenderTileTex(cmd, *r, st, 1);
    ctx.executeCommandBuffer(cmd);
    cmd.clear();
    glFinish();
  }
}

}  // namespace

BENCHMARK(BM_TileBatcherView)->DenseRange(0, 3);
BENCHMARK(BM_BruteForceView)->DenseRange(0, 3);
BENCHMARK(BM_SteadyFrame)->Arg(0)->Arg(1)->Arg(8);
BENCHMARK(BM_FocusSameTile);
BENCHMARK(BM_FocusOneTileMove);
BENCHMARK(BM_TileTexture512)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time per iteration in microseconds (every row is in nanoseconds).
  std::map<std::string, double> us;
  for (auto& [name, times] : reporter.runs) us[name] = times.real / 1e3;
  for (int v = 0; v < 4; ++v) {
    const std::string a = "BM_TileBatcherView/" + std::to_string(v);
    const std::string b = "BM_BruteForceView/" + std::to_string(v);
    if (us.count(a) && us.count(b))
      std::printf("Tiles, %s: %.1f us against %.1f us, ratio %.2f (goal <= 1.5, <= 40 us)\n",
                  kViewNames[v], us[a], us[b], us[a] / us[b]);
  }
  for (int n : {1, 8}) {
    const std::string a = "BM_SteadyFrame/" + std::to_string(n);
    if (us.count(a) && us.count("BM_SteadyFrame/0"))
      std::printf(
          "Steady frame, %d terrain(s): %.2f us against %.2f us, %.2f us per renderer "
          "(goal <= 5)\n",
          n, us[a], us["BM_SteadyFrame/0"], (us[a] - us["BM_SteadyFrame/0"]) / n);
  }
  if (us.count("BM_FocusSameTile"))
    std::printf("Focus in the same tile: %.1f ns (goal <= 50)\n", us["BM_FocusSameTile"] * 1e3);
  if (us.count("BM_FocusOneTileMove"))
    std::printf("One-tile move: %.2f us (goal <= 5)\n", us["BM_FocusOneTileMove"]);
  if (us.count("BM_TileTexture512/real_time"))
    std::printf("One 512 x 512 tile texture on the GPU: %.0f us\n",
                us["BM_TileTexture512/real_time"]);
  benchmark::Shutdown();
  return 0;
}
