/*
 * Checks which tiles the batcher shows for a view, at which detail, and what it writes into draw
 * commands and material tables. Tests call InitRenderer without running a frame, take the batcher
 * from rtData or build one by hand, and pass it culling contexts made from a View. One numbering
 * runs through everything: with N tiles, instance t is tile t at full detail and N + t is the same
 * tile at lower detail. Culling reads the tile settings on each call, so tests change them between
 * views without a new InitRenderer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <limits>
#include <random>
#include <vector>

#include "terrain/CullingHelper.h"
#include "terrain/terrain_fixture.h"

using namespace terraintest;

namespace {

// Every tile's expected instance, by a plain loop over the tiles with the engine's own frustum
// test.
std::vector<int> plainLoop(const TilesInfo& tiles, const View& v, float lodDistance) {
  // Filled in ascending tile order, so the result can be compared with the batcher's list element
  // by element, order included.
  std::vector<int> out;
  const int count = int(tiles.meshes.size());
  for (int t = 0; t < count; ++t) {
    if (!tiles.meshes[t]) continue;
    const Bounds b = tiles.meshes[t]->bounds();
    if (!v.sees(b)) continue;
    const glm::vec3 c{b.center.x, b.center.y, b.center.z};
    // With 16 tiles, tile 5 gives instance 5 when near and 21 when far. The comparison is strict,
    // so a tile exactly at the distance gets the lower detail.
    out.push_back(glm::length(c - v.eye) < lodDistance ? t : count + t);
  }
  return out;
}

// Calls the culling callback directly, so a test sees the raw output. It dereferences the batch
// group, so the batcher must have been built and not yet disposed.
CullingOutput cull(TerrainTileBatcher& b, const CullingContext& c) {
  CullingOutput out;
  b.OnPerformCulling(*b.m_BatchGroup, c, out, 0);
  return out;
}

TEST_F(TerrainTest, RandomViewsSeeTheTilesAndDetailOfAPlainLoop) {
  auto* r = addTerrain();
  r->bindTileSettings.lodSwitchDistance = 6;
  r->InitRenderer();
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  // The fixed seed repeats the same random sequence, so a failing view number can be looked at
  // again.
  std::mt19937 random(7);
  // The terrain spans 0 to 8 on both axes, so cameras and targets also fall up to 6 units outside
  // it, and some cameras lie below the ground.
  std::uniform_real_distribution<float> around(-6, 14), height(-4, 12);
  int seen = 0;
  for (int i = 0; i < 200; ++i) {
    // The field of view cycles through 30, 50, 70 and 90 degrees.
    View v = View::looking({around(random), height(random), around(random)},
                           {around(random), 0, around(random)}, 30 + float(i % 4) * 20);
    const std::vector<int> want = plainLoop(data_->tiles, v, 6);
    std::vector<int> got;
    b.CullingTiles(v.context(), got);
    ASSERT_EQ(got, want) << "view " << i;
    seen += int(got.size());

    // One command per visible tile, with its own mesh and the batch's single window.
    CullingOutput out = cull(b, v.context());
    ASSERT_EQ(out.drawCommandCount, int(want.size()));
    ASSERT_EQ(out.visibleInstanceCount, int(want.size()));
    ASSERT_EQ(out.drawRangeCount, 1);
    for (int k = 0; k < out.drawCommandCount; ++k) {
      const BatchDrawCommand& cmd = out.drawCommands[k];
      EXPECT_EQ(cmd.visibleOffset, uint32_t(k));
      EXPECT_EQ(cmd.visibleCount, 1u);
      // All instances sit in one batch here, so the number goes through unchanged; the constant
      // buffer test below covers several batches.
      EXPECT_EQ(out.visibleInstances[k], uint32_t(want[k]));
      EXPECT_EQ(cmd.meshID, b._meshIDs[want[k]]);
      EXPECT_EQ(cmd.batchID, b._batchIDs[0]);
      EXPECT_EQ(cmd.materialID, b._materialID);
      EXPECT_EQ(cmd.splitVisibilityMask, 0xFF);
    }
  }
  // Empty lists would match each other too, so this makes sure the comparison had something to
  // compare.
  EXPECT_GT(seen, 200) << "the views see tiles";

  // A view without splits sees nothing.
  View none = View::looking({4, 10, 4}, {4, 0, 4.01f});
  none.splits.clear();
  // Filled beforehand, to show that CullingTiles clears the list it is given and does not append
  // to it.
  std::vector<int> got{1, 2};
  b.CullingTiles(none.context(), got);
  EXPECT_TRUE(got.empty());
}

TEST_F(TerrainTest, ATileExactlyAtTheSwitchDistanceDrawsItsLowerDetail) {
  auto* r = addTerrain();
  r->InitRenderer();
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  // Tile 5's centre is (3, 0, 3); the camera is 5 above it.
  View v = View::looking({3, 5, 3}, {3, 0, 3.001f}, 10);
  struct Case {
    float distance;
    int want;
  };
  // The distance is exactly 5: a setting of 5 or 4.9999 gives instance 21, and 5.0001 gives
  // instance 5. At 0 nothing is near enough for full detail.
  for (const Case& c :
       {Case{5, 16 + 5}, Case{5.0001f, 5}, Case{4.9999f, 16 + 5}, Case{0, 16 + 5}}) {
    r->bindTileSettings.lodSwitchDistance = c.distance;
    std::vector<int> got;
    b.CullingTiles(v.context(), got);
    // With a 10 degree view from 5 units up, the camera sees less than half a unit to each side,
    // and the tile reaches 1 unit from its centre. So tile 5 is the only one in view.
    EXPECT_EQ(got, std::vector<int>{c.want}) << c.distance;
  }
}

TEST_F(TerrainTest, TheCullingGateDecidesWhetherAViewGetsTiles) {
  auto* r = addTerrain();
  r->InitRenderer();
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  struct Case {
    const char* name;
    // Changes the renderer, the view or both, starting from the state that the loop below
    // restores.
    std::function<void(TerrainRuntimeRenderer&, View&)> set;
    bool draws;
    ShadowCastingMode shadows = ShadowCastingMode::Off;
  };
  auto light = [](View& v) { v.type = BatchCullingViewType::Light; };
  const Case cases[] = {
      {"camera view", [](auto&, auto&) {}, true},
      {"light view, no caster", [&](auto&, View& v) { light(v); }, false},
      {"light view, caster",
       [&](TerrainRuntimeRenderer& t, View& v) {
         light(v);
         t.bindTileSettings.bShadowCaster = true;
       },
       true, ShadowCastingMode::On},
      {"caster in a camera view",
       [](TerrainRuntimeRenderer& t, View&) { t.bindTileSettings.bShadowCaster = true; }, true,
       ShadowCastingMode::On},
      {"layer 0 is bit 0", [](auto&, View& v) { v.mask = 0x1; }, true},
      {"layer 0 without bit 0", [](auto&, View& v) { v.mask = 0xFFFFFFFEu; }, false},
      {"layer 33 is bit 1",
       [](TerrainRuntimeRenderer& t, View& v) {
         // Layers wrap at 32, so 33 % 32 = 1 selects bit 1, which is mask 0x2.
         t.bindTileSettings.layer = 33;
         v.mask = 0x2;
       },
       true},
      {"layer 5 without bit 5",
       [](TerrainRuntimeRenderer& t, View& v) {
         // Layer 5 needs 0x20, while 0x1F holds only bits 0 to 4.
         t.bindTileSettings.layer = 5;
         v.mask = 0x1F;
       },
       false},
      {"not visible", [](TerrainRuntimeRenderer& t, View&) { t.bindTileSettings.visible = false; },
       false},
      {"component disabled", [](TerrainRuntimeRenderer& t, View&) { t.setEnabled(false); }, false},
      {"object inactive",
       [](TerrainRuntimeRenderer& t, View&) { t.gameObject()->setActive(false); }, false},
  };
  for (const Case& c : cases) {
    // Cases leave the renderer hidden, disabled or inactive, so settings, component and object are
    // all put back before the next one.
    r->bindTileSettings = {};
    r->setEnabled(true);
    r->gameObject()->setActive(true);
    View v = View::looking({4, 10, 4}, {4, 0, 4.01f});
    // Has to come before context(), which copies the view's type and mask.
    c.set(*r, v);
    CullingOutput out = cull(b, v.context());
    if (!c.draws) {
      // A refused view gets no arrays at all, not arrays of length 0.
      EXPECT_EQ(out.drawCommands, nullptr) << c.name;
      EXPECT_EQ(out.drawRangeCount, 0) << c.name;
      continue;
    }
    ASSERT_EQ(out.drawRangeCount, 1) << c.name;
    // From 10 units up, a 60 degree view reaches about 5.8 units to each side of the centre. The
    // terrain reaches 4, so all 16 tiles are in view.
    EXPECT_EQ(out.drawCommandCount, 16) << c.name;
    const BatchDrawRange& range = out.drawRanges[0];
    EXPECT_EQ(range.drawCommandsBegin, 0u);
    EXPECT_EQ(range.drawCommandsCount, 16u);
    EXPECT_EQ(range.filterSettings.shadowCastingMode, c.shadows) << c.name;
    EXPECT_EQ(range.filterSettings.renderingLayerMask, 1u);
    // The layer setting takes part in the gate only: the range carries 1 for layer 0 and layer 33
    // alike.
    EXPECT_EQ(range.filterSettings.layer, 1);
    EXPECT_TRUE(range.filterSettings.receiveShadows);
    EXPECT_TRUE(range.filterSettings.staticShadowCaster);
    EXPECT_FALSE(range.filterSettings.allDepthSorted);
    EXPECT_EQ(out.instanceSortingPositions, nullptr);
    EXPECT_EQ(out.instanceSortingPositionFloatCount, 0);
  }
  b.Dispose();
  View v = View::looking({4, 10, 4}, {4, 0, 4.01f});
  // The callback takes a group as argument, and the batcher's own is not used after Dispose, so
  // one that does nothing is passed.
  BatchGroup other(
      [](BatchGroup&, const CullingContext&, CullingOutput&, intptr_t) { return JobHandle{}; });
  CullingOutput out;
  b.OnPerformCulling(other, v.context(), out, 0);
  EXPECT_EQ(out.drawCommandCount, 0) << "disposed";
}

TEST_F(TerrainTest, MissingMeshesAndShortArraysLeaveTheirTilesOut) {
  auto* r = addTerrain();
  r->bindTilesInfo.meshes[3] = nullptr;
  r->bindTilesInfo.meshes.resize(14);  // tiles 14 and 15 have no mesh
  r->bindTilesInfo.meshes_lod[6] = nullptr;
  r->bindTilesInfo.meshes_lod.resize(12);
  r->bindTileSettings.lodSwitchDistance = 0;  // everything at lower detail
  LogCapture log;
  r->InitRenderer();
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  ASSERT_TRUE(b.isInit);
  // The size follows the tile count, 2 x 16, and not the shortened mesh lists; the gaps are null
  // IDs.
  ASSERT_EQ(b._meshIDs.size(), 32u);
  for (int t : {3, 14, 15}) EXPECT_FALSE(b._meshIDs[t]) << t;
  for (int t : {6, 12, 13, 14, 15}) EXPECT_FALSE(b._meshIDs[16 + t]) << t;
  View v = View::looking({4, 10, 4}, {4, 0, 4.01f});
  std::vector<int> got;
  b.CullingTiles(v.context(), got);
  std::vector<int> want;
  for (int t = 0; t < 14; ++t)
    if (t != 3) want.push_back(16 + t);
  // Only a missing full mesh removes a tile from the list. Tiles 6, 12 and 13 have no lower-detail
  // mesh, yet are still listed as 22, 28 and 29.
  EXPECT_EQ(got, want);
  // The engine's checks pass: null meshes simply draw nothing.
  RecordedView seen = BatchRenderer::current().runCallbacks(v.context());
  ASSERT_EQ(seen.groups.size(), 1u);
  EXPECT_EQ(seen.groups[0].dropped, 0);
  EXPECT_EQ(errorLines(log), 0);
}

TEST_F(TerrainTest, TooManyTilesForTheSlotTableAreRefused) {
  data_ = std::make_unique<TinyTerrain>(1);  // the meshes do not matter here
  struct Case {
    int n;
    bool built;
  };
  // The table has 512 vectors of four entries, so 2048 tiles fit: 45 x 45 = 2025 does, 46 x 46 =
  // 2116 does not. The square of 100000 exceeds an int, and -2 has a harmless-looking square of 4,
  // so checking an int product alone would not be enough.
  for (const Case& c :
       {Case{46, false}, Case{100000, false}, Case{-2, false}, Case{45, true}, Case{0, true}}) {
    LogCapture log;
    auto* r = addTerrain();
    r->bindTerrainInfo.tileSize = c.n;
    r->InitRenderer();
    TerrainTileBatcher& b = *r->rtData->tileBatcher;
    EXPECT_EQ(b.isInit, c.built) << c.n;
    EXPECT_EQ(log.contains("entries of \"_TileInfoMaps\""), !c.built) << c.n;
    if (!c.built) EXPECT_FALSE(b.m_BatchGroup) << c.n;
    if (c.built) EXPECT_EQ(b.instanceCount, 2 * c.n * c.n);
    // Texture generation and the tables still work without a batch.
    b.UpdatePerMaterialData();
    // Removed at once, so that each round's terrain is gone before the next is made.
    destroyImmediate(r->gameObject());
  }
}

TEST_F(TerrainTest, TheCacheTablesFollowTheSlotsTextures) {
  auto* r = addTerrain();
  r->InitRenderer();
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  const MaterialPtr& m = r->bindTilesInfo.TileRenderMat;
  const int uvId = Shader::propertyToID("_TileUV_ST_Array");
  const int infoId = Shader::propertyToID("_TileInfoMaps");
  // Before any tile texture: slot 0 for every tile.
  b.UpdatePerMaterialData();
  std::vector<Vector4> uv = m->getVectorArray(uvId), info = m->getVectorArray(infoId);
  // Nine slots plus slot 0, whose entry leaves the UVs as they are.
  ASSERT_EQ(uv.size(), 10u);
  EXPECT_EQ(uv[0], (Vector4{1, 1, 0, 0}));
  for (size_t s = 1; s < uv.size(); ++s) EXPECT_EQ(uv[s], Vector4{}) << s;
  ASSERT_EQ(info.size(), 512u);
  for (const Vector4& e : info) EXPECT_EQ(e, Vector4{});
  EXPECT_EQ(m->getTexture(Shader::propertyToID("_TileTex_Diffuse")), r->rtData->tileAlbedos);
  EXPECT_EQ(m->getTexture(Shader::propertyToID("_TileTex_Normal_S_M")), r->rtData->tileNormals);

  // Slot 1 holds tile 5, slot 3 tile 15; slot 2 names no tile.
  auto& nodes = r->rtData->inuseTilePool.nodes;
  // Node i describes slot i + 1, because slot 0 has no node.
  nodes[0].curID = 5;
  nodes[1].curID = -1;
  nodes[2].curID = 15;
  // Stands for the pool reporting a change; the batcher listens to this event and refills both
  // tables.
  r->rtData->inuseTilePool.OnTileUpdate.invoke();
  uv = m->getVectorArray(uvId);
  info = m->getVectorArray(infoId);
  // Tile 5 is column 1, row 1 of 4, with terrain UVs from 0.25 to 0.5. Times 4 minus 1 turns these
  // into 0 to 1, the tile's own range.
  EXPECT_EQ(uv[1], (Vector4{4, 4, -1, -1}));
  EXPECT_EQ(uv[2], Vector4{});
  EXPECT_EQ(uv[3], (Vector4{4, 4, -3, -3}));
  // Tile t is stored in vector t / 4, component t % 4. Tile 5 is therefore y of vector 1, holding
  // slot 1, and tile 15 is w of vector 3, holding slot 3.
  EXPECT_EQ(info[1], (Vector4{0, 1, 0, 0}));
  EXPECT_EQ(info[3], (Vector4{0, 0, 0, 3}));
  int referenced = 0;
  for (const Vector4& e : info) referenced += (e.x != 0) + (e.y != 0) + (e.z != 0) + (e.w != 0);
  // Just the two tiles set above have a slot; the unused slot 2 is named nowhere.
  EXPECT_EQ(referenced, 2);

  // Disposed: the pool's event no longer reaches it.
  b.Dispose();
  nodes[1].curID = 2;
  r->rtData->inuseTilePool.OnTileUpdate.invoke();
  // Had the event still been heard, tile 2 would have put (4, 4, -2, 0) here.
  EXPECT_EQ(m->getVectorArray(uvId)[2], Vector4{});
}

class ThrowingBatcher : public TerrainTileBatcher {
 protected:
  // Returning null makes each output allocation fail, which leads the batcher into its error path.
  void* AllocateOutput(size_t, size_t) override { return nullptr; }
};

TEST_F(TerrainTest, AFailedAllocationIsLoggedAndTheViewGetsNoTiles) {
  // Tiles are off, so the renderer makes no batcher of its own and the one below is alone.
  auto* r = addTerrain(false);
  r->InitRenderer();
  ThrowingBatcher b;
  ASSERT_TRUE(b.InitBatcher(r));
  LogCapture log;
  View v = View::looking({4, 10, 4}, {4, 0, 4.01f});
  CullingOutput out = cull(b, v.context());
  EXPECT_EQ(out.drawCommands, nullptr);
  EXPECT_EQ(out.visibleInstances, nullptr);
  EXPECT_EQ(out.drawRanges, nullptr);
  EXPECT_EQ(out.drawCommandCount, 0);
  ASSERT_EQ(errorLines(log), 1);
  EXPECT_TRUE(log.contains("TerrainTileBatcher culling"));
  // The renderer does not hold this batcher, so the test disposes of it.
  b.Dispose();
}

class ConstantTerrainTest : public TerrainTest {
 protected:
  // SetUp asks this before it makes the engine, so the choice is in place when the batch buffers
  // are set up.
  bool constantBuffers() const override { return true; }
};

TEST_F(ConstantTerrainTest, InstancesOfLaterWindowsAreAddressedInTheirOwnBatch) {
  // Small windows split the instances over several batches. This has to be set before InitRenderer
  // builds them.
  BatchRenderer::current().setConstantWindowOverride(1024);
  data_ = std::make_unique<TinyTerrain>(12);
  auto* r = addTerrain();
  r->bindTileSettings.lodSwitchDistance = 12;
  r->InitRenderer();
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  ASSERT_TRUE(b.useConstantBuffer);
  const int M = b.maxInstancePerBatch;
  // 12 x 12 tiles at two details make 288 instances, divided by M and rounded up: an M of 100
  // would give 3 batches.
  ASSERT_EQ(b.batchcount, (288 - 1) / M + 1);
  ASSERT_GT(b.batchcount, 1);
  // From 30 units up every tile is farther than the switch distance of 12, so the visible
  // instances start at 144, in the upper half.
  View v = View::looking({12, 30, 12}, {12, 0, 12.01f}, 60);
  CullingOutput out = cull(b, v.context());
  ASSERT_GT(out.drawCommandCount, 0);
  std::vector<int> instances;
  // Gives the instance numbers before they are split by window, in the same order as the commands.
  b.CullingTiles(v.context(), instances);
  bool later = false;
  for (int k = 0; k < out.drawCommandCount; ++k) {
    const int c = instances[k];
    // With an M of 100, instance 144 would be index 44 of batch 1.
    EXPECT_EQ(out.drawCommands[k].batchID, b._batchIDs[c / M]) << c;
    EXPECT_EQ(out.visibleInstances[k], uint32_t(c % M)) << c;
    later |= c >= M;
  }
  EXPECT_TRUE(later) << "the view reaches a later window";
  RecordedView seen = BatchRenderer::current().runCallbacks(v.context());
  ASSERT_EQ(seen.groups.size(), 1u);
  EXPECT_EQ(seen.groups[0].dropped, 0) << "every instance read lies inside its window";
}

TEST_F(TerrainTest, NonFiniteFocusOrDistancesRequestAndChooseSafely) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto* r = addTerrain();
  r->InitRenderer();
  // One bad coordinate, in x or in z, is enough to keep a focus from requesting tiles.
  for (glm::vec3 focus : {glm::vec3(nan, 0, 1), glm::vec3(1, 0, inf), glm::vec3(-inf, 0, -inf)}) {
    r->OnFocusMove(focus);
    EXPECT_TRUE(r->rtData->inuseTilePool.JobList.empty());
  }
  TerrainTileBatcher& b = *r->rtData->tileBatcher;
  View v = View::looking({4, 10, 4}, {4, 0, 4.01f});
  struct Case {
    const char* name;
    float distance;
    glm::vec3 eye;
    bool full;
  };
  // Comparisons with NaN are false, so NaN on either side falls to lower detail, while a finite
  // distance is below infinity and gets full detail.
  const Case cases[] = {
      {"NaN distance: lower detail", nan, v.eye, false},
      {"infinite distance: full detail", inf, v.eye, true},
      {"negative distance: lower detail", -1, v.eye, false},
      {"NaN camera: lower detail", 100, {nan, 10, 4}, false},
  };
  for (const Case& c : cases) {
    r->bindTileSettings.lodSwitchDistance = c.distance;
    View at = v;
    // Replaces only the position used for detail; the planes stay those of v, so all 16 tiles
    // remain visible even with a NaN camera.
    at.eye = c.eye;
    std::vector<int> got;
    b.CullingTiles(at.context(), got);
    ASSERT_EQ(got.size(), 16u) << c.name;
    for (int i : got) EXPECT_EQ(i < 16, c.full) << c.name;
  }
}

}  // namespace
