/*
 * Checks how the grass batcher turns baked patches and per-layer settings into batch draw
 * commands. A test calls start for an engine and a terrain renderer, bake to fill the renderer's
 * grass records, init to build the batcher from them, and then cull to run one culling view and
 * decode its output into plain lists. The batcher keeps reading the renderer's settings while
 * culling, so tests change those between views without a new init, whereas a new bake needs one.
 * The last test goes through whole frames instead and counts pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/device.h"
#include "engine/render/pipeline.h"
#include "player/demos/culling_view.h"
#include "player/demos/gpu_engine.h"
#include "support/gpu_leak_check.h"
#include "terrain/TerrainDetailBatcher.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainShaders.h"

using namespace engine;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Grass laid out layer by layer, patch by patch: counts[layer][patch]
// instances, each at its patch's centre (offset by its index, for the pixels).
struct GrassLayout {
  // The terrain's minimum corner in x and z; patches count up from here, x fastest, so patch e is
  // column e % patchCount.x and row e / patchCount.x.
  glm::vec2 start{0, 0};
  glm::ivec2 patchCount{4, 4};
  glm::vec2 patchSize{10, 10};
  std::vector<std::vector<int>> counts;
};

// An engine with rendering on, a terrain object with a TerrainRuntimeRenderer
// whose grass records are filled, and a detail batcher driven directly. Every
// test ends with no GL error, no GPU object and no batch group, batch or
// registration left.
class DetailBatcherTest : public ::testing::Test {
 protected:
  // Has to run before bake or init, since it makes the engine and renderer_ that they use. A test
  // may call it again after TearDown to get a fresh engine.
  void start(bool constant = false, int screen = 32) {
    EngineOptions o;
    o.constantBatchBuffers = constant;
    engine_ = std::make_unique<Engine>(player::gpuEngineOptions(screen, screen, o));
    RegisterTerrainShaders();
    GameObject* go = GameObject::create("Terrain");
    renderer_ = go->addComponent<TerrainRuntimeRenderer>();
    // Culling leaves its output untouched while this is off, so nearly every test depends on it.
    renderer_->Detail_Batch_Enable = true;
  }
  // The batcher goes first because its batch group and registrations belong to the running engine;
  // the leak check comes last, when both are gone. Tests that loop over engines call this
  // themselves, and a further call finds null pointers and just checks again.
  void TearDown() override {
    batcher_.reset();
    engine_.reset();
    leaks_.expectNothingLeft();
  }

  // Fills the renderer's grass records; one filled settings entry per layer.
  void bake(const GrassLayout& g) {
    TerrainRuntimeRenderer& r = *renderer_;
    r.bindTerrainInfo.StartPos = g.start;
    DetailsInfo& d = r.bindDetailsInfo;
    // Starts from an empty record, so a second bake in the same test replaces the first instead of
    // appending to it.
    d = DetailsInfo{};
    d.patchCount = g.patchCount;
    d.patchSize = g.patchSize;
    d.layerCount = int(g.counts.size());
    r.binDetailSettings.layer_detailSetting.assign(g.counts.size(), DetailPerLayerSettings{});
    for (size_t i = 0; i < g.counts.size(); ++i) {
      d.layerMeshes.push_back(Mesh::quad(0.3f));
      d.layerMaterials.push_back(Material::create(Shader::find("Terrain/Grass")));
      TileDetailInstanceBatchInfo info;
      info.LayerStartIndex = int(d.allDetailPos.size());
      for (int e = 0; e < int(g.counts[i].size()); ++e) {
        // The division e / patchCount.x is an integer one and gives the row. With the default 4 x
        // 4 patches of 10 units, patch 6 is column 2, row 1, and its centre is (25, 0, 15).
        glm::vec3 c(g.start.x + (e % g.patchCount.x + 0.5f) * g.patchSize.x, 0,
                    g.start.y + (e / g.patchCount.x + 0.5f) * g.patchSize.y);
        // Start indices count from the beginning of allDetailPos, not from the layer's own start,
        // so a patch's run can be found without its layer.
        info.startIndex.push_back(int(d.allDetailPos.size()));
        info.instanceCount.push_back(g.counts[i][e]);
        info.center.push_back(c);
        info.size.push_back({g.patchSize.x, 1, g.patchSize.y});
        for (int t = 0; t < g.counts[i][e]; ++t) d.allDetailPos.push_back(glm::vec4(c, 1));
      }
      info.LayerInstanceCount = int(d.allDetailPos.size()) - info.LayerStartIndex;
      d.layer_detailInstanceInfo.push_back(std::move(info));
    }
  }
  static GrassLayout uniform(int layers, int perPatch, glm::ivec2 patches = {4, 4}) {
    GrassLayout g;
    g.patchCount = patches;
    g.counts.assign(size_t(layers), std::vector<int>(size_t(patches.x * patches.y), perPatch));
    return g;
  }
  // Reads through an optional, so the entry must hold a value, as it does after bake. Tests that
  // empty the entries work on the vector itself.
  DetailPerLayerSettings& layer(int i) {
    return *renderer_->binDetailSettings.layer_detailSetting[i];
  }
  TerrainDetailBatcher& init() {
    // The assignment destroys an earlier batcher before the new one is initialised, so any
    // reference from a previous init is dead afterwards.
    batcher_ = std::make_unique<TerrainDetailBatcher>();
    EXPECT_TRUE(batcher_->InitBatcher(renderer_));
    return *batcher_;
  }

  struct Draw {
    // An index of -1 means that the command's ids matched no layer or no batch of the batcher.
    int layer = -1, batch = -1;
    std::vector<uint32_t> visible;
  };
  struct Culled {
    // False when culling returned without writing its output, which differs from a written output
    // with zero commands.
    bool touched = false;
    std::vector<Draw> draws;
    BatchDrawRange range;
    size_t total() const {
      size_t n = 0;
      for (auto& d : draws) n += d.visible.size();
      return n;
    }
    std::vector<int> layers() const {
      std::vector<int> l;
      for (auto& d : draws) l.push_back(d.layer);
      return l;
    }
  };
  // Every split of `splits` is one plane set; the default sees everything.
  struct View : player::CullingView {
    // The eye is the middle of the default 4 x 4 terrain of 10-unit patches, and a split with no
    // planes rejects nothing.
    View() {
      eye = {20, 0, 20};
      splits = {{0, 0, 0}};
    }
  };
  Culled cull(const View& v) {
    TerrainDetailBatcher& b = *batcher_;
    CullingContext c = v.context();
    CullingOutput out;
    out.drawCommandCount = -7;             // marks an untouched output
    // OnPerformCulling takes the group by reference, and a batcher that was not initialised has
    // none to pass; binding a null pointer would be undefined behaviour.
    std::unique_ptr<BatchGroup> stand_in;  // for a batcher without a group of its own
    BatchGroup* group = b.m_BatchGroup.get();
    if (!group) {
      stand_in = std::make_unique<BatchGroup>(
          [](BatchGroup&, const CullingContext&, CullingOutput&, intptr_t) { return JobHandle{}; });
      group = stand_in.get();
    }
    // The returned job handle is dropped and the output is read at once, so these tests rely on
    // the culling being finished when the call returns.
    b.OnPerformCulling(*group, c, out, 0);
    Culled r;
    r.touched = out.drawCommandCount != -7;
    // The range and the arrays were not written in this case, so nothing below may be read.
    if (!r.touched) return r;
    // One range is expected even when no layer draws; it then covers zero commands.
    EXPECT_EQ(out.drawRangeCount, 1);
    EXPECT_EQ(out.instanceSortingPositionFloatCount, 0);
    EXPECT_EQ(out.instanceSortingPositions, nullptr);
    EXPECT_EQ(out.drawCommandPickingInstanceIDs, nullptr);
    r.range = out.drawRanges[0];
    EXPECT_EQ(r.range.drawCommandsBegin, 0u);
    EXPECT_EQ(int(r.range.drawCommandsCount), out.drawCommandCount);
    int entries = 0;
    for (int k = 0; k < out.drawCommandCount; ++k) {
      const BatchDrawCommand& cmd = out.drawCommands[k];
      Draw d;
      // Material and mesh are compared together because layers may share a material. If two layers
      // shared both, the later index would win.
      for (size_t i = 0; i < b.layerMatIDs.size(); ++i)
        if (cmd.materialID == b.layerMatIDs[i] && cmd.meshID == b._meshIDs[i]) d.layer = int(i);
      for (size_t i = 0; i < b._batchIDs.size(); ++i)
        if (cmd.batchID == b._batchIDs[i]) d.batch = int(i);
      // Commands share one visible-instance array without gaps: two commands of 3 and 23 instances
      // start at offsets 0 and 3.
      EXPECT_EQ(cmd.visibleOffset, uint32_t(entries)) << "commands follow each other";
      EXPECT_EQ(cmd.splitVisibilityMask, 0xFF);
      EXPECT_EQ(cmd.submeshIndex, 0);
      EXPECT_EQ(cmd.flags, 0u);
      d.visible.assign(out.visibleInstances + cmd.visibleOffset,
                       out.visibleInstances + cmd.visibleOffset + cmd.visibleCount);
      entries += int(cmd.visibleCount);
      r.draws.push_back(std::move(d));
    }
    EXPECT_EQ(entries, out.visibleInstanceCount);
    return r;
  }
  // The engine's own checks of the same view: every command kept.
  int dropped(const View& v) {
    CullingContext c = v.context();
    RecordedView rv = BatchRenderer::current().runCallbacks(c);
    int n = 0;
    for (auto& g : rv.groups) n += g.dropped;
    return n;
  }

  testsupport::GpuLeakCheck leaks_;  // made with the test, before its engine
  std::unique_ptr<Engine> engine_;
  // Owned by the terrain object, so it dangles once the engine is gone, until the next start.
  TerrainRuntimeRenderer* renderer_ = nullptr;
  // Declared after engine_, so that it is also destroyed before the engine if only the member
  // destructors run.
  std::unique_ptr<TerrainDetailBatcher> batcher_;
};

// The expected indices when the first k of each block of ten stay: 25 instances with k = 3 give 0,
// 1, 2, 10, 11, 12, 20, 21, 22.
std::vector<uint32_t> keptOf(int count, int k) {
  std::vector<uint32_t> v;
  for (int t = 0; t < count; ++t)
    if (t % 10 < k) v.push_back(uint32_t(t));
  return v;
}

int errorLines(const LogCapture& log) {
  int n = 0;
  for (auto& l : log.lines()) n += l.level == LogLevel::Error;
  return n;
}

// One patch of 25: blocks 0-9, 10-19 and the run's last block 20-24.
TEST_F(DetailBatcherTest, DensityKeepsTheFirstIndicesOfEveryBlockOfTen) {
  start();
  bake(uniform(1, 25, {1, 1}));
  init();
  struct Case {
    float layerDensity, globalDensity;
    int kept;  // per block of ten; 0: nothing drawn
  };
  // The two densities are multiplied, then turned into a count per block: 0.6 x 0.5 = 0.3 keeps 3,
  // and 0.5 x 4 = 2 is capped at 10. A tiny positive density such as 0.05 still keeps one, while
  // zero, negative, NaN and infinite values draw nothing.
  const Case cases[] = {
      {-1, 1, 0},    {0, 1, 0},     {kNaN, 1, 0},    {kInf, 1, 0}, {1, kNaN, 0},
      {0.05f, 1, 1}, {0.3f, 1, 3},  {0.6f, 0.5f, 3}, {0.1f, 3, 3}, {0.5f, 1, 5},
      {1, 1, 10},    {1.5f, 1, 10}, {0.5f, 4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("density " + std::to_string(c.layerDensity) + " x " +
                 std::to_string(c.globalDensity));
    layer(0).layer_Density = c.layerDensity;
    renderer_->binDetailSettings.globalDensity = c.globalDensity;
    Culled r = cull({});
    // A density that draws nothing still counts as a handled view: the output is written, with no
    // commands.
    ASSERT_TRUE(r.touched);
    if (c.kept == 0) {
      EXPECT_TRUE(r.draws.empty());
      continue;
    }
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(r.draws[0].visible, keptOf(25, c.kept));
  }
}

TEST_F(DetailBatcherTest, RunsAreThinnedInsideOneBlockAndUpToTheirLastIndex) {
  start();
  bake(uniform(1, 40, {1, 1}));
  TerrainDetailBatcher& b = init();
  struct Case {
    // The run's first index and length inside the batch; runs holds the surviving pieces as (first
    // index, length).
    int start, count;
    float density;
    std::vector<glm::ivec2> runs;
  };
  // Blocks are aligned to multiples of ten, not to the start of the run. The run 8 + 15 covers 8
  // to 22; at density 0.2 block 0 would keep 0 and 1, which lie before the run, so just 10, 11 and
  // 20, 21 remain.
  const Case cases[] = {
      {3, 4, 0.5f, {{3, 2}}},             // inside block 0
      {12, 3, 0.3f, {{12, 1}}},           // inside block 10
      {15, 3, 0.5f, {}},                  // past the kept part of its block
      {0, 7, 1, {{0, 7}}},                // a patch under ten, whole
      {8, 15, 0.2f, {{10, 2}, {20, 2}}},  // the last block keeps its first two
      {0, 25, 0.05f, {{0, 1}, {10, 1}, {20, 1}}},
      {5, 0, 1, {}},
      {-3, 5, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("run " + std::to_string(c.start) + " + " + std::to_string(c.count));
    // ApplyDensityAndAdd appends, so the pieces of the previous case have to go first.
    b.batchVisibleIndices[0].clear();
    b.ApplyDensityAndAdd(0, c.start, c.count, c.density);
    EXPECT_EQ(b.batchVisibleIndices[0], c.runs);
  }
  // A batch index out of range must be ignored, not make the list grow.
  b.ApplyDensityAndAdd(1, 0, 5, 1);  // no such batch
  b.ApplyDensityAndAdd(-1, 0, 5, 1);
  EXPECT_EQ(b.batchVisibleIndices.size(), 1u);
}

// 4 KiB constant windows hold a few hundred instances: patch 1 runs from the
// last three of batch 0 into batch 1.
TEST_F(DetailBatcherTest, ARunAcrossABatchBoundaryGivesOneCommandPerBatch) {
  start(true);
  // Set before the first init, because the instance count per batch is worked out there from the
  // window size.
  BatchRenderer::current().setConstantWindowOverride(4096);
  bake(uniform(1, 1, {1, 1}));  // M is known after a first init
  init();
  const int M = batcher_->maxInstancePerBatch;
  ASSERT_GT(M, 10);
  GrassLayout g = uniform(1, 0, {2, 1});
  // Patch 1 covers M - 3 to M + 22: three instances end batch 0 and the other 23 fill batch 1,
  // where they are numbered from 0 again.
  g.counts[0] = {M - 3, 26};
  bake(g);
  TerrainDetailBatcher& b = init();
  ASSERT_EQ(b.batchcount, 2);
  for (float density : {1.0f, 0.5f}) {
    SCOPED_TRACE("density " + std::to_string(density));
    layer(0).layer_Density = density;
    const int k = TerrainDetailBatcher::KeepPerBlock(density);
    View v;
    // A plane keeps points with a non-negative signed distance, here x - 12 >= 0. Patch 0 spans x
    // 0 to 10 and fails; patch 1 spans 10 to 20, crosses the plane and stays.
    v.planes = {{1, 0, 0, -12}};  // x >= 12: patch 1 only
    v.splits = {{0, 1, 0}};
    Culled r = cull(v);
    // Two commands at density 0.5 also need one of the last three indices of batch 0 to be among
    // the first five of its block; a window size giving M = 128 would leave 125 to 127 and no
    // first command.
    ASSERT_EQ(r.draws.size(), 2u);
    EXPECT_EQ(r.draws[0].batch, 0);
    EXPECT_EQ(r.draws[1].batch, 1);
    std::vector<uint32_t> tail;
    for (int t = M - 3; t < M; ++t)
      if (t % 10 < k) tail.push_back(uint32_t(t));
    EXPECT_EQ(r.draws[0].visible, tail);
    EXPECT_EQ(r.draws[1].visible, keptOf(23, k)) << "batch-local blocks";
    EXPECT_EQ(dropped(v), 0);
  }
}

TEST_F(DetailBatcherTest, PatchRangeIsTheSquareAroundTheCameraClampedToTheTerrain) {
  start();
  // With the start and size below, the terrain spans x 100 to 180 and z 200 to 280.
  GrassLayout g = uniform(1, 1, {8, 4});
  g.start = {100, 200};
  g.patchSize = {10, 20};
  bake(g);
  TerrainDetailBatcher& b = init();
  struct Case {
    const char* what;
    glm::vec3 camera;
    float distance;
    // The minimum is rounded down and the maximum up. Camera x 135 with distance 12 reaches 123 to
    // 147, or 2.3 to 4.7 patches, giving 2 to 5; z 250 reaches 1.9 to 3.1 patches, giving 1 and 4,
    // which is clamped to the last row, 3.
    glm::ivec2 min, max;  // max < min: empty
  };
  // Far above what an int holds: converting such a value before clamping it would be undefined
  // behaviour.
  const float big = 1e30f;
  const Case cases[] = {
      {"inside", {135, 7, 250}, 12, {2, 1}, {5, 3}},
      {"the height does not count", {135, -big, 250}, 12, {2, 1}, {5, 3}},
      {"the minimum corner", {100, 0, 200}, 5, {0, 0}, {1, 1}},
      {"outside, in reach", {95, 0, 190}, 10, {0, 0}, {1, 0}},
      {"past the far side", {500, 0, 210}, 10, {8, 0}, {7, 1}},
      {"before the near side", {50, 0, 50}, 10, {0, 0}, {-1, -1}},
      {"far beyond int range", {big, 0, big}, 10, {8, 4}, {7, 3}},
      {"a huge distance covers all", {135, 0, 250}, big, {0, 0}, {7, 3}},
      {"NaN position", {kNaN, 0, 250}, 12, {0, 0}, {-1, -1}},
      {"infinite position", {135, 0, -kInf}, 12, {0, 0}, {-1, -1}},
      {"NaN distance", {135, 0, 250}, kNaN, {0, 0}, {-1, -1}},
      {"infinite distance", {135, 0, 250}, kInf, {0, 0}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glm::ivec2 min, max;
    b.CalcVisiblePatchRange(c.camera, c.distance, min, max);
    // For an empty range just its emptiness is checked, since several min and max pairs can
    // express it.
    if (c.max.x < c.min.x || c.max.y < c.min.y) {
      EXPECT_TRUE(max.x < min.x || max.y < min.y)
          << min.x << "," << min.y << " .. " << max.x << "," << max.y;
    } else {
      EXPECT_EQ(min, c.min);
      EXPECT_EQ(max, c.max);
    }
  }
  // A patch size that is zero, negative or NaN cannot be divided by in a useful way, so the range
  // has to be empty and the whole view must draw nothing.
  for (glm::vec2 size : {glm::vec2(0, 20), glm::vec2(10, -1), glm::vec2(kNaN, 20)}) {
    SCOPED_TRACE("patch size " + std::to_string(size.x) + " x " + std::to_string(size.y));
    renderer_->bindDetailsInfo.patchSize = size;
    glm::ivec2 min, max;
    b.CalcVisiblePatchRange({135, 0, 250}, 12, min, max);
    EXPECT_TRUE(max.x < min.x || max.y < min.y);
    EXPECT_EQ(cull({}).total(), 0u);
  }
}

// 4 x 4 patches of 10 units, 3 instances each (patch e holds 3e .. 3e + 2).
TEST_F(DetailBatcherTest, PatchesInReachAndInViewDrawInPatchOrder) {
  start();
  bake(uniform(1, 3));
  init();
  // The instance indices of the given patches in the given order; patch 4 adds 12, 13, 14.
  auto run = [](std::initializer_list<int> patches) {
    std::vector<uint32_t> v;
    for (int e : patches)
      for (int t = 0; t < 3; ++t) v.push_back(uint32_t(3 * e + t));
    return v;
  };
  // From x = 5 the reach is 1 to 9, or 0.1 to 0.9 patches; rounding the maximum up brings in patch
  // 1 as well, and z works the same way.
  layer(0).distance = 4;
  View v;
  v.eye = {5, 100, 5};  // patches 0, 1 along x and 0, 1 along z
  Culled r = cull(v);
  ASSERT_EQ(r.draws.size(), 1u) << "one command however many patches";
  EXPECT_EQ(r.draws[0].visible, run({0, 4, 1, 5})) << "x outer, z inner";

  // The planes keep x >= 12 and x <= 100. Patches 0 and 4 end at x = 10, so the first plane
  // rejects them.
  v.planes = {{1, 0, 0, -12}, {-1, 0, 0, 100}};
  v.splits = {{0, 2, 0}};
  EXPECT_EQ(cull(v).draws.at(0).visible, run({1, 5})) << "a plane cuts off x < 12";
  // Each split now uses one plane. Patches 0 and 4 fail the first split but pass the second, whose
  // plane x <= 100 accepts the whole terrain.
  v.splits = {{0, 1, 0}, {1, 1, 1}};
  EXPECT_EQ(cull(v).draws.at(0).visible, run({0, 4, 1, 5})) << "one split is enough";
  v.splits = {};
  Culled none = cull(v);
  EXPECT_TRUE(none.touched);
  EXPECT_TRUE(none.draws.empty()) << "no split: nothing visible";

  View off;
  off.eye = {500, 0, 500};
  EXPECT_TRUE(cull(off).draws.empty());
  EXPECT_EQ(dropped(View{}), 0);
}

TEST_F(DetailBatcherTest, LightViewsAndLayerMasksChooseTheLayers) {
  start();
  bake(uniform(2, 2));
  init();
  layer(0).bShadowCaster = false;
  layer(0).layer = 0;
  layer(1).bShadowCaster = true;
  // Layer numbers wrap at 32 for the mask test: 33 % 32 = 1, so mask 0x2 selects this layer.
  layer(1).layer = 33;  // bit 1
  struct Case {
    const char* what;
    BatchCullingViewType type;
    uint32_t mask;
    std::vector<int> layers;
  };
  const Case cases[] = {
      {"camera, every layer", BatchCullingViewType::Camera, ~0u, {0, 1}},
      {"light: shadow casters only", BatchCullingViewType::Light, ~0u, {1}},
      {"camera, bit 1", BatchCullingViewType::Camera, 0x2, {1}},
      {"camera, bit 0", BatchCullingViewType::Camera, 0x1, {0}},
      {"light, bit 0", BatchCullingViewType::Light, 0x1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    v.type = c.type;
    v.mask = c.mask;
    Culled r = cull(v);
    EXPECT_EQ(r.layers(), c.layers);
    // The filter settings must be the same for every view, including the light view that draws no
    // layer.
    const BatchFilterSettings& f = r.range.filterSettings;
    EXPECT_EQ(f.shadowCastingMode, ShadowCastingMode::Off) << "grass never casts";
    EXPECT_EQ(f.renderingLayerMask, 1u);
    EXPECT_EQ(f.layer, 1);
    EXPECT_EQ(f.motionMode, MotionVectorGenerationMode::Camera);
    EXPECT_TRUE(f.receiveShadows);
    EXPECT_TRUE(f.staticShadowCaster);
    EXPECT_FALSE(f.allDepthSorted);
  }
  layer(1).visible = false;
  EXPECT_EQ(cull({}).layers(), std::vector<int>{0});
}

TEST_F(DetailBatcherTest, EmptyOrMissingLayerSettingsSkipTheLayer) {
  start();
  bake(uniform(2, 2));
  init();
  using Entries = std::vector<std::optional<DetailPerLayerSettings>>;
  struct Case {
    const char* what;
    Entries entries;
    std::vector<int> layers;
  };
  // Entries(2) holds two empty optionals and Entries(3, ...) three filled ones. The list may be
  // shorter or longer than the baked layers; a layer without a filled entry is skipped and surplus
  // entries are ignored.
  const Case cases[] = {
      {"none at all", {}, {}},
      {"both empty", Entries(2), {}},
      {"the first empty", {std::nullopt, DetailPerLayerSettings{}}, {1}},
      {"fewer than the layers", {DetailPerLayerSettings{}}, {0}},
      {"more than the layers", Entries(3, DetailPerLayerSettings{}), {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    renderer_->binDetailSettings.layer_detailSetting = c.entries;
    Culled r = cull({});
    EXPECT_TRUE(r.touched);
    EXPECT_EQ(r.layers(), c.layers);
  }
}

TEST_F(DetailBatcherTest, AViewOfAnInactiveOrSwitchedOffTerrainIsLeftUntouched) {
  start();
  bake(uniform(1, 2));
  struct Case {
    const char* what;
    // mend undoes spoil, so each case starts from a terrain that draws and proves that drawing
    // resumes without a new init.
    std::function<void(TerrainRuntimeRenderer&)> spoil, mend;
  };
  const Case cases[] = {
      {"object inactive", [](auto& r) { r.gameObject()->setActive(false); },
       [](auto& r) { r.gameObject()->setActive(true); }},
      {"component disabled", [](auto& r) { r.setEnabled(false); },
       [](auto& r) { r.setEnabled(true); }},
      {"grass hidden", [](auto& r) { r.binDetailSettings.visible = false; },
       [](auto& r) { r.binDetailSettings.visible = true; }},
      {"grass batching off", [](auto& r) { r.Detail_Batch_Enable = false; },
       [](auto& r) { r.Detail_Batch_Enable = true; }},
  };
  // Built without InitBatcher, so it has neither a renderer nor a batch group, and cull lends it
  // one.
  batcher_ = std::make_unique<TerrainDetailBatcher>();
  EXPECT_FALSE(cull({}).touched) << "not initialised";
  init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil(*renderer_);
    EXPECT_FALSE(cull({}).touched);
    c.mend(*renderer_);
    // 16 patches of 2 instances each.
    EXPECT_EQ(cull({}).total(), 32u);
  }
}

// 2 layers of 2 x 2 patches, 4 instances each: 32 instances, 16 a layer.
TEST_F(DetailBatcherTest, BakedDataThatDoNotFitAreLeftOutWithOneErrorLine) {
  struct Case {
    const char* what;
    std::function<void(DetailsInfo&)> spoil;
    // Layers without any command have no entry here, so a lone 16 means that just one of the two
    // layers drew.
    std::vector<size_t> drawn;  // per layer drawn
  };
  // A bad patch is left out alone, costing 4 instances. Layer 1's patches start at 16, 20, 24 and
  // 28: moving the last to 30 would end it at 34, past 32, so 12 remain, and cutting the positions
  // to 20 leaves just the patch at 16.
  const Case cases[] = {
      {"fitting data", [](DetailsInfo&) {}, {16, 16}},
      {"a layer without patches",
       [](DetailsInfo& d) { d.layer_detailInstanceInfo.pop_back(); },
       {16}},
      {"a short centre array",
       [](DetailsInfo& d) { d.layer_detailInstanceInfo[0].center.pop_back(); },
       {12, 16}},
      {"a short count array",
       [](DetailsInfo& d) { d.layer_detailInstanceInfo[1].instanceCount.resize(1); },
       {16, 4}},
      {"a run past the instances",
       [](DetailsInfo& d) { d.layer_detailInstanceInfo[1].startIndex[3] = 30; },
       {16, 12}},
      {"a negative count",
       [](DetailsInfo& d) { d.layer_detailInstanceInfo[0].instanceCount[1] = -4; },
       {12, 16}},
      {"a negative start",
       [](DetailsInfo& d) { d.layer_detailInstanceInfo[0].startIndex[2] = -1; },
       {12, 16}},
      {"fewer instances than the patches name",
       [](DetailsInfo& d) { d.allDetailPos.resize(20); },
       {16, 4}},
      {"short mesh and material arrays",
       [](DetailsInfo& d) {
         // Layers without a mesh or material entry still get their commands; the instance data
         // decide what is drawn.
         d.layerMeshes.resize(1);
         d.layerMaterials.clear();
       },
       {16, 16}},
      {"a negative layer count", [](DetailsInfo& d) { d.layerCount = -1; }, {}},
      {"a negative patch count", [](DetailsInfo& d) { d.patchCount.y = -2; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    bake(uniform(2, 4, {2, 2}));
    // The damage comes after bake and before init, because init is where the baked data are
    // checked and the error is logged.
    c.spoil(renderer_->bindDetailsInfo);
    LogCapture log;
    init();
    // The fitting case has to stay first in the table, as it is recognised by its address.
    EXPECT_EQ(errorLines(log), &c == &cases[0] ? 0 : 1);
    View v;
    v.eye = {10, 0, 10};
    Culled r = cull(v);
    std::vector<size_t> drawn;
    for (auto& d : r.draws) drawn.push_back(d.visible.size());
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(dropped(v), 0) << "every command inside its window";
    // The capture adds up over the whole case, so an unchanged count means that culling logged
    // nothing new.
    EXPECT_EQ(errorLines(log), &c == &cases[0] ? 0 : 1) << "culling adds no line";
    // Ends this case's engine, so leaks are checked per case and the next start begins from
    // nothing.
    TearDown();
    SetUp();
  }
}

TEST_F(DetailBatcherTest, DisposeReleasesEveryRegistrationOnce) {
  start();
  bake(uniform(2, 2));
  MaterialPtr shared = renderer_->bindDetailsInfo.layerMaterials[0];
  renderer_->bindDetailsInfo.layerMaterials[1] = shared;
  renderer_->bindDetailsInfo.layerMeshes[1] = nullptr;  // a missing mesh: a null id
  LogCapture log;
  TerrainDetailBatcher& b = init();
  EXPECT_FALSE(b._meshIDs[1]);
  EXPECT_EQ(b.layerMatIDs[0], b.layerMatIDs[1]);
  // Live counts take a shared id once, while the group counts each time it was registered: two
  // layers with one material are one registration here and two in the group.
  const BatchLiveCounts once = BatchRenderer::liveCounts();
  EXPECT_EQ(once.registrations, 2) << "one mesh, one material";
  EXPECT_EQ(b.m_BatchGroup->materialRegistrations(), 2) << "held once per layer";
  EXPECT_EQ(once.buffers, 1);
  ASSERT_TRUE(b.InitBatcher(renderer_));  // again: the old one is disposed first
  const BatchLiveCounts twice = BatchRenderer::liveCounts();
  EXPECT_EQ(twice.registrations, once.registrations);
  EXPECT_EQ(twice.groups, once.groups);
  EXPECT_EQ(twice.buffers, once.buffers);
  // Both layers share a material, so cull tells them apart by mesh id, one of them null.
  EXPECT_EQ(cull({}).draws.size(), 2u) << "a missing mesh still has its command";
  b.Dispose();
  EXPECT_TRUE(b.layerMatIDs.empty());
  EXPECT_FALSE(b.isInit);
  const BatchLiveCounts after = BatchRenderer::liveCounts();
  EXPECT_EQ(after.groups + after.batches + after.registrations + after.buffers, 0);
  b.Dispose();
  // The second InitBatcher and the first Dispose each released something and logged it; the
  // repeated Dispose had nothing left and stays silent.
  EXPECT_EQ(log.count("batch dispose!"), 2u);
}

// Pixels through the renderer's own start: a 10 x 10 grid of blades facing
// the camera, row r holding instances 10r .. 10r + 9 left to right; the
// terrain object sits one unit to the right, so the blades (1 unit left in
// its space) land centred on the screen. With 1 KiB constant windows the
// blades come from several windows, each with its own matrices and offsets.
TEST_F(DetailBatcherTest, DensityHalfHalvesTheBlades) {
  int oneWindow = 0;  // grass pixels at density 1 from one raw window
  // The raw pass has to come first: it sets oneWindow, which the constant pass compares with.
  for (bool constant : {false, true}) {
    SCOPED_TRACE(constant ? "constant windows" : "one raw window");
    start(constant, 64);
    if (constant) BatchRenderer::current().setConstantWindowOverride(1024);
    GameObject* cam = GameObject::create("Camera");
    cam->transform()->setPosition({0, 0, -5});
    cam->addComponent<Camera>()->backgroundColor = {0, 0, 1, 1};
    renderer_->transform()->setPosition({1, 0, 0});
    GrassLayout g = uniform(1, 100, {1, 1});
    g.start = {-10, -10};
    g.patchSize = {20, 20};
    bake(g);
    DetailsInfo& d = renderer_->bindDetailsInfo;
    // bake makes patches one unit high, but the blades reach from -2.25 to 2.25 in y, so the
    // culling box has to be taller.
    d.layer_detailInstanceInfo[0].size[0] = {20, 20, 20};
    // Blade 0 lies at x -3.25 and blade 9 at 1.25 in the object's space; the object's offset of 1
    // makes that -2.25 to 2.25, symmetric about the camera.
    for (int t = 0; t < 100; ++t)
      d.allDetailPos[t] = {-1 - 2.25f + 0.5f * (t % 10), -2.25f + 0.5f * (t / 10), 0, 1};
    d.layerMaterials[0]->setColor("_Color", {0.2f, 0.8f, 0.1f, 1});

    struct Count {
      int left = 0, right = 0;
    };
    auto frame = [&] {
      engine_->runFrame();
      Bitmap image = RenderPipeline::current().screen()->readPixels();
      Count c;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          Rgba32 p = image.at(x, y);
          // Whatever is not exactly the camera's blue background counts as grass, so the blade
          // colour must differ from it.
          bool grass = !(p.r == 0 && p.g == 0 && p.b == 255);
          if (grass) (x < 32 ? c.left : c.right)++;
        }
      return c;
    };
    const Count unset = frame();  // starts the renderer: its layer settings are empty
    ASSERT_TRUE(renderer_->rtData && renderer_->rtData->detailBatcher);
    const TerrainDetailBatcher& b = *renderer_->rtData->detailBatcher;
    EXPECT_TRUE(b.isInit);
    if (constant) {
      EXPECT_GT(b.batchcount, 1);
    }
    EXPECT_EQ(unset.left + unset.right, 0) << "a layer without settings draws nothing";
    auto& settings = renderer_->binDetailSettings.layer_detailSetting;
    ASSERT_EQ(settings.size(), 1u);
    // The entry that bake filled is gone after the renderer's start, so it is set again here,
    // after the first frame.
    settings[0] = DetailPerLayerSettings{};
    const Count full = frame();
    // Makes sure that blades are really visible, and keeps the ratio below from dividing by zero.
    ASSERT_GT(full.left, 200);
    if (constant) {
      EXPECT_NEAR(full.left + full.right, oneWindow, 0.02 * oneWindow) << "the same blades";
    } else {
      oneWindow = full.left + full.right;
    }
    // Without the object's offset the blades would sit one unit too far left and the two halves
    // would differ clearly.
    EXPECT_NEAR(double(full.right) / full.left, 1.0, 0.2) << "the object's matrix places them";
    // Keeps five of each ten: in the raw window that is columns 0 to 4 of every row, all on the
    // left half.
    settings[0]->layer_Density = 0.5f;
    const Count half = frame();
    // Blocks of ten are batch-local: only a single window keeps whole columns.
    if (!constant) {
      EXPECT_EQ(half.right, 0) << "columns 5 .. 9 are thinned away";
    }
    // Constant windows can end inside a block of ten, so the share is near one half rather than
    // exact, hence the tolerance.
    EXPECT_NEAR(double(half.left + half.right) / (full.left + full.right), 0.5, 0.08);

    const int drawing = BatchRenderer::liveCounts().buffers;  // the engine's draw buffers too
    destroy(renderer_->gameObject());
    // The counts are read after one more frame, which lets the destruction take effect. From here
    // on renderer_, b and settings must not be used.
    engine_->runFrame();
    const BatchLiveCounts live = BatchRenderer::liveCounts();
    EXPECT_EQ(live.groups + live.batches + live.registrations, 0);
    EXPECT_LT(live.buffers, drawing) << "the instance buffer is released";
    TearDown();
    SetUp();
  }
}

}  // namespace
