/*
 * Drives TerrainRuntimeRenderer through creation, start, repeated InitRenderer calls and disposal,
 * then checks what it holds and what it leaves behind. The tests set public fields on the
 * renderer, call InitRenderer or run a frame, and read the result from rtData, the material, the
 * captured log or the batch renderer's recorded views. Settings take effect only at InitRenderer,
 * so a test that changes one calls it again before expecting a new cache. Live counters are
 * compared only after a frame has run. The last two tests cover TerrainLightmapSetter, which
 * passes lightmap data on to mesh renderers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/terrain.h"
#include "engine/render/builtin_properties.h"
#include "engine/render/renderer.h"
#include "terrain/TerrainLightmapSetter.h"
#include "terrain/terrain_fixture.h"

using namespace terraintest;

namespace {

// Compares addresses in the manager's list. Before any renderer has made a manager, instance is
// null and the answer is false, so the helper can be called without creating one.
bool registered(const TerrainRuntimeRenderer* r) {
  auto* m = TerrainMeshRenderManager::instance;
  if (!m) return false;
  for (auto& ref : m->m_MeshRenderers)
    if (ref.get() == r) return true;
  return false;
}

// A snapshot of live GPU objects and batch entries. The defaulted comparison covers all four
// numbers, so a leak in one cannot be hidden by the others.
struct Counters {
  int gpu, groups, batches, registrations;
  bool operator==(const Counters&) const = default;
};
Counters counters() {
  BatchLiveCounts b = BatchRenderer::liveCounts();
  return {GpuResources::liveTotal(), b.groups, b.batches, b.registrations};
}

TEST_F(TerrainTest, CreationEnsuresAMeshRendererAndStartReadsItsLightmapIndex) {
  // One object brings its own mesh renderer, the other gets one.
  GameObject* own = GameObject::create("Own");
  // The index of 5 is a marker: creation must reset it to 0 on a mesh renderer that was already
  // there, just as on one it adds itself.
  auto* ownRenderer = own->addComponent<MeshRenderer>();
  ownRenderer->lightmapIndex = 5;
  auto* a = own->addComponent<TerrainRuntimeRenderer>();
  auto* b = addTerrain(false, "Bare");
  EXPECT_EQ(ownRenderer->lightmapIndex, 0);
  EXPECT_EQ(own->getComponents<MeshRenderer>().size(), 1u);
  ASSERT_NE(b->getComponent<MeshRenderer>(), nullptr);
  EXPECT_EQ(b->getComponent<MeshRenderer>()->lightmapIndex, 0);
  EXPECT_FALSE(a->isInit);

  // The engine assigns the lightmap between creation and start.
  ownRenderer->lightmapIndex = 2;
  // Start runs in this frame and copies the index from the mesh renderer. That is why the 2 set
  // after creation arrives in lightmapIndexOffset, while the untouched object keeps 0.
  engine_->runFrame();
  EXPECT_EQ(a->bindTerrainInfo.lightmapIndexOffset, 2);
  EXPECT_EQ(b->bindTerrainInfo.lightmapIndexOffset, 0);
  EXPECT_TRUE(a->isInit);
  EXPECT_TRUE(registered(a));
  EXPECT_TRUE(registered(b));
  EXPECT_TRUE(a->rtData);
}

TEST_F(TerrainTest, BothSwitchesOffRegistersAndMakesNothing) {
  addTopCamera();
  // A frame with the camera runs first, so that whatever an empty scene needs is already counted
  // in the snapshot that follows.
  engine_->runFrame();
  const Counters before = counters();
  BatchRenderer::current().setRecording(true);
  auto* r = addTerrain(false);
  // Two layers are declared although detail drawing is off. The per-layer settings list is still
  // sized to 2, so it does not depend on the switch.
  r->bindDetailsInfo.layerCount = 2;
  engine_->runFrame();
  engine_->runFrame();
  EXPECT_TRUE(registered(r));
  ASSERT_TRUE(r->rtData);
  EXPECT_FALSE(r->rtData->tileBatcher);
  EXPECT_FALSE(r->rtData->detailBatcher);
  EXPECT_FALSE(r->rtData->tileAlbedos);
  EXPECT_FALSE(r->rtData->tileNormals);
  EXPECT_EQ(r->binDetailSettings.layer_detailSetting.size(), 2u);
  EXPECT_EQ(counters(), before) << "no GPU object, group or registration";
  for (const RecordedView& v : BatchRenderer::current().recordedViews())
    EXPECT_TRUE(v.groups.empty());
}

TEST_F(TerrainTest, DisposeAndFocusBeforeStartOnlyStoreAndRelease) {
  LogCapture log;
  auto* r = addTerrain();
  // No frame has run, so rtData does not exist yet. Both calls must cope with that: the move only
  // stores the position, and Dispose has nothing to release.
  r->OnFocusMove({3, 1, 3});
  r->Dispose();
  EXPECT_EQ(r->focusPos, glm::vec3(3, 1, 3));
  EXPECT_FALSE(r->rtData);
  EXPECT_EQ(TerrainMeshRenderManager::instance, nullptr) << "nothing made a manager";
  destroyImmediate(r->gameObject());
  EXPECT_EQ(errorLines(log), 0);
}

TEST_F(TerrainTest, InitRendererAgainReleasesWhatItReplacesAndKeepsTheCountersSteady) {
  addTopCamera();
  auto* r = addTerrain();
  engine_->runFrame();
  ASSERT_TRUE(r->TileCacheRunning());
  const Counters first = counters();
  for (int i = 0; i < 2; ++i) {
    // These shared pointers keep the old texture objects alive after the renderer drops them, so
    // isCreated can still be asked. Without them the test could not tell a released texture from a
    // forgotten one.
    RenderTexturePtr oldAlbedos = r->rtData->tileAlbedos, oldNormals = r->rtData->tileNormals;
    r->InitRenderer();
    EXPECT_FALSE(oldAlbedos->isCreated()) << "the replaced caches are released";
    EXPECT_FALSE(oldNormals->isCreated());
    EXPECT_TRUE(r->rtData->tileBatcher->isInit);
    engine_->runFrame();
    // The number in the message is i + 2 because start already did the first initialisation: i = 0
    // is the second one.
    EXPECT_EQ(counters(), first) << "after InitRenderer " << i + 2;
  }
  // The manager's list must not grow when a registered renderer initialises again, or it would be
  // handled twice a frame.
  EXPECT_EQ(TerrainMeshRenderManager::instance->m_MeshRenderers.size(), 1u);
}

TEST_F(TerrainTest, DestroyDisposesAndLeavesTheManager) {
  auto* r = addTerrain();
  engine_->runFrame();
  // Held past the object's destruction, so the test can see that the GPU side was released even
  // though somebody still owns a reference.
  RenderTexturePtr albedos = r->rtData->tileAlbedos;
  destroy(r->gameObject());
  engine_->runFrame();
  EXPECT_FALSE(albedos->isCreated());
  EXPECT_TRUE(TerrainMeshRenderManager::instance->m_MeshRenderers.empty());
  EXPECT_EQ(BatchRenderer::liveCounts().groups, 0);
}

TEST_F(TerrainTest, TheLightmapEntryIsBoundWithItsKeywordOrRefusedClearly) {
  // Each entry gets its own texture objects, so comparing pointers later tells exactly which entry
  // was bound.
  std::vector<LightmapData> table(3);
  for (auto& e : table) {
    e.lightmapColor = Texture2D::solid({255, 255, 255, 255});
    e.lightmapDir = Texture2D::solid({128, 128, 255, 255});
    e.shadowMask = Texture2D::solid({255, 0, 0, 255});
  }
  LightmapSettings::lightmaps() = table;
  struct Case {
    const char* name;
    int offset, index;
    int entry;  // -1: refused
  };
  // The entry is offset plus index in a table of 3: 1 + 1 = 2 is the last valid one, 2 + 1 = 3 is
  // refused. The last row adds up to 4294967294, which does not fit an int. Accepted and refused
  // rows alternate on one material, so a keyword or texture left over from the row before would
  // show.
  const Case cases[] = {
      {"offset plus index", 1, 1, 2},
      {"past the end", 2, 1, -1},
      {"negative", 0, -1, -1},
      {"first", 0, 0, 0},
      {"far past the end, no overflow", 2147483647, 2147483647, -1},
  };
  const BuiltinProperties& ids = BuiltinProperties::get();
  auto* r = addTerrain();
  // A reference to the member, not a copy of the pointer, so it still names the current material
  // if InitRenderer puts another one there.
  const MaterialPtr& m = r->bindTilesInfo.TileRenderMat;
  for (const Case& c : cases) {
    LogCapture log;
    // No frame runs in this test, so start never overwrites the offset set here with the mesh
    // renderer's index.
    r->bindTerrainInfo.lightmapIndexOffset = c.offset;
    r->bindTerrainInfo.lightmapIndex = c.index;
    r->InitRenderer();
    if (c.entry >= 0) {
      EXPECT_TRUE(m->isKeywordEnabled("LIGHTMAP_ON")) << c.name;
      EXPECT_EQ(m->getTexture(ids.lightmapTexture), table[c.entry].lightmapColor) << c.name;
      EXPECT_EQ(m->getTexture(ids.lightmapDirTexture), table[c.entry].lightmapDir) << c.name;
      EXPECT_EQ(m->getTexture(ids.shadowMaskTexture), table[c.entry].shadowMask) << c.name;
      EXPECT_EQ(errorLines(log), 0) << c.name;
    } else {
      EXPECT_FALSE(m->isKeywordEnabled("LIGHTMAP_ON")) << c.name;
      EXPECT_EQ(m->getTexture(ids.lightmapTexture), nullptr) << c.name;
      EXPECT_EQ(m->getTexture(ids.lightmapDirTexture), nullptr) << c.name;
      EXPECT_EQ(m->getTexture(ids.shadowMaskTexture), nullptr) << c.name;
      EXPECT_TRUE(log.contains("is outside the table of 3 entries")) << c.name;
    }
    // The tiles are drawn either way.
    View v = View::looking({4, 10, 4}, {4, 0, 4.01f});
    // The culling callbacks are run directly for a view looking down at the terrain, which avoids
    // a frame. The 4 x 4 tiles give 16 commands in one group.
    RecordedView seen = BatchRenderer::current().runCallbacks(v.context());
    ASSERT_EQ(seen.groups.size(), 1u) << c.name;
    EXPECT_EQ(seen.groups[0].commands.size(), 16u) << c.name;
  }
}

TEST_F(TerrainTest, TileTexCountIsKeptToTheUVTableWithAWarning) {
  struct Case {
    int count, slots;
  };
  // A count is clamped to 0 … 63 slots, and the arrays have one slice more for the whole-terrain
  // texture: 64 becomes 63 slots and 64 slices, -4 becomes 0 slots and 1 slice. The warning is
  // expected exactly when the count was changed.
  const Case cases[] = {{9, 9}, {63, 63}, {64, 63}, {1000, 63}, {0, 0}, {-4, 0}};
  auto* r = addTerrain();
  for (const Case& c : cases) {
    LogCapture log;
    r->bindTileSettings.tileTexCount = c.count;
    r->InitRenderer();
    EXPECT_EQ(r->rtData->inuseTilePool.capacity, c.slots) << c.count;
    EXPECT_EQ(r->rtData->tileAlbedos->descriptor().volumeDepth, c.slots + 1) << c.count;
    EXPECT_EQ(r->rtData->tileNormals->descriptor().volumeDepth, c.slots + 1) << c.count;
    EXPECT_EQ(log.contains("tileTexCount"), c.count != c.slots) << c.count;
  }
  // A count changed later is not used before the next InitRenderer.
  r->bindTileSettings.tileTexCount = 3;
  // The last row left 0 slots. Moving the focus and updating the material must go on using that
  // capacity rather than the new 3, otherwise nodes would point at slices the arrays do not have.
  r->OnFocusMove({3, 0, 3});
  r->rtData->tileBatcher->UpdatePerMaterialData();
  EXPECT_EQ(r->rtData->inuseTilePool.capacity, 0);
  // One UV entry per slot plus the one for the whole terrain: 0 + 1.
  EXPECT_EQ(r->bindTilesInfo.TileRenderMat->getVectorArray(Shader::propertyToID("_TileUV_ST_Array"))
                .size(),
            1u);
}

// Settings game code sets are held to the budget a baked set is: no gigabytes of cache.
TEST_F(TerrainTest, ATileCacheAboveItsBudgetIsRefusedWithAnError) {
  struct Case {
    int count, resolution;
    bool made;
    const char* logged;
  };
  // The budget counts slices x resolution x resolution, with slices being the clamped count plus
  // 1. 63 at 2048 gives 64 x 2048 x 2048 = 268435456 and is refused. The two accepted rows both
  // come to 16777216: 4 slices at 2048, or 64 at 512.
  const Case cases[] = {
      {63, 2048, false, "a tile texture cache of 64 slices of 2048 x 2048 texels is 268435456"},
      {9, 100000, false, "10 slices of 100000 x 100000"},
      {1000, 2048, false, "64 slices of 2048 x 2048"},  // the count is kept to 63 first
      {9, 0, false, "tileTexResolution 0 is below 1"},
      {9, -2048, false, "tileTexResolution -2048 is below 1"},
      {3, 2048, true, nullptr},
      {63, 512, true, nullptr},
  };
  auto* r = addTerrain();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.resolution));
    LogCapture log;
    r->bindTileSettings.tileTexCount = c.count;
    r->bindTileSettings.tileTexResolution = c.resolution;
    r->InitRenderer();
    // The cache is made whole or not at all: a refused one leaves neither texture nor batcher, and
    // TileCacheRunning reports the same.
    EXPECT_EQ(bool(r->rtData->tileAlbedos), c.made);
    EXPECT_EQ(bool(r->rtData->tileNormals), c.made);
    EXPECT_EQ(bool(r->rtData->tileBatcher), c.made);
    EXPECT_EQ(r->TileCacheRunning(), c.made);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged));
    }
    // Focus moves and a frame pass a renderer without a cache by.
    r->OnFocusMove({3, 0, 3});
    engine_->runFrame();
  }
}

TEST_F(TerrainTest, TilesSwitchedOnAfterInitRendererWaitForTheNextOne) {
  LogCapture log;
  addTopCamera();
  auto* r = addTerrain(false);
  engine_->runFrame();
  // The switch alone builds nothing. Code that uses the cache has to ask whether it exists, not
  // whether the switch is on.
  r->Tile_Batch_Enable = true;
  r->OnFocusMove({1, 0, 1});
  EXPECT_EQ(r->focusPos, glm::vec3(1, 0, 1));
  EXPECT_TRUE(r->rtData->inuseTilePool.JobList.empty());
  EXPECT_EQ(r->rtData->centerTileIndex.x, RuntimeData::kNoTile);
  engine_->runFrame();
  EXPECT_FALSE(r->rtData->globalTexCreated) << "texture generation passes it by";
  EXPECT_EQ(errorLines(log), 0);

  r->InitRenderer();
  r->OnFocusMove({1, 0, 1});
  // The focus stands in the corner tile, so its 3 x 3 window is cut at the terrain's edges to 2 x
  // 2 tiles.
  EXPECT_EQ(r->rtData->inuseTilePool.JobList.size(), 4u);
  engine_->runFrame();
  EXPECT_TRUE(r->rtData->globalTexCreated);
  // A frame makes one tile texture, so one of the four queued tiles is ready and three still wait.
  EXPECT_EQ(r->rtData->inuseTilePool.inUsemap.size(), 1u);
}

TEST_F(TerrainTest, TestDetailInfoMakesOneNamedChildPerInstance) {
  LogCapture log;
  auto* r = addTerrain(false);
  DetailsInfo& d = r->bindDetailsInfo;
  d.layerCount = 2;
  // A patch takes instanceCount positions from startIndex on. In layer 0, patch 0 takes positions
  // 0 and 1, patch 1 none, and patch 2 position 2. Patch 3 would need positions 3 and 4 of a list
  // of four and is skipped whole, so not even position 3 is made for it.
  d.allDetailPos = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
  d.layer_detailInstanceInfo.resize(2);
  d.layer_detailInstanceInfo[0].instanceCount = {2, 0, 1, 2};
  d.layer_detailInstanceInfo[0].startIndex = {0, 2, 2, 3};  // patch 3 runs past the list
  d.layer_detailInstanceInfo[1].instanceCount = {1};
  d.layer_detailInstanceInfo[1].startIndex = {3};
  r->TestDetailInfo();
  Transform* t = r->transform();
  std::vector<std::string> names;
  for (int i = 0; i < t->childCount(); ++i) names.push_back(t->child(i)->gameObject()->name());
  // A name holds the layer, the patch and the index into the position list. The last number is
  // therefore 3 for layer 1, not a count within the patch.
  EXPECT_EQ(names, (std::vector<std::string>{"0  Tile:0  0", "0  Tile:0  1", "0  Tile:2  2",
                                             "1  Tile:0  3"}));
  ASSERT_EQ(t->childCount(), 4);
  EXPECT_EQ(t->child(2)->localPosition(), (Vector3{7, 8, 9}));
  EXPECT_EQ(t->child(3)->localPosition(), (Vector3{10, 11, 12}));
  EXPECT_EQ(errorLines(log), 1) << "the bad patch is reported once";
}

TEST_F(TerrainTest, TheLightmapSetterAppliesToTheActiveRenderersUnderItsChild) {
  GameObject* root = GameObject::create("Converted");
  // The root stays inactive while the tree is built, because the setter does its work on
  // activation and needs its fields and the child by then.
  root->setActive(false);
  auto* setter = root->addComponent<TerrainLightmapSetter>();
  setter->lightmapIndex = 4;
  setter->lightmapScaleOffset = {0.5f, 0.25f, 0.1f, 0.2f};
  GameObject* meshes = GameObject::create(TerrainLightmapSetter::kMeshesChild, root->transform());
  auto* on = GameObject::create("A", meshes->transform())->addComponent<MeshRenderer>();
  GameObject* hidden = GameObject::create("B", meshes->transform());
  auto* off = hidden->addComponent<MeshRenderer>();
  hidden->setActive(false);
  auto* nested = GameObject::create("C", on->transform())->addComponent<MeshRenderer>();
  auto* outside = GameObject::create("D", root->transform())->addComponent<MeshRenderer>();
  root->setActive(true);
  // The renderer nested below another one is reached too, so the search goes deeper than direct
  // children.
  for (MeshRenderer* r : {on, nested}) {
    EXPECT_EQ(r->lightmapIndex, 4);
    EXPECT_EQ(r->lightmapScaleOffset, (Vector4{0.5f, 0.25f, 0.1f, 0.2f}));
  }
  // An inactive renderer and one outside the named child keep the defaults: index -1 and the
  // identity scale and offset.
  for (MeshRenderer* r : {off, outside}) {
    EXPECT_EQ(r->lightmapIndex, -1);
    EXPECT_EQ(r->lightmapScaleOffset, (Vector4{1, 1, 0, 0}));
  }

  LogCapture log;
  GameObject* bare = GameObject::create("Bare");
  bare->setActive(false);
  auto* lonely = GameObject::create("TerrainMeshes:", bare->transform())  // ASCII colon: not it
                     ->addComponent<MeshRenderer>();
  bare->addComponent<TerrainLightmapSetter>()->lightmapIndex = 4;
  bare->setActive(true);
  EXPECT_EQ(lonely->lightmapIndex, -1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, LogLevel::Warning);
  EXPECT_TRUE(log.contains("no lightmap applied"));
}

TEST_F(TerrainTest, GetInfoCopiesTheSourceTerrainOnce) {
  GameObject* go = GameObject::create("Source");
  auto* terrain = go->addComponent<Terrain>();
  terrain->lightmapIndex = 3;
  terrain->lightmapScaleOffset = {2, 2, 0.5f, 0.25f};
  GameObject* holder = GameObject::create("Setter");
  GameObject::create(TerrainLightmapSetter::kMeshesChild, holder->transform());
  auto* setter = holder->addComponent<TerrainLightmapSetter>();
  setter->attatchedTR = terrain;
  setter->GetInfo();
  EXPECT_EQ(setter->lightmapIndex, 3);
  EXPECT_EQ(setter->lightmapScaleOffset, glm::vec4(2, 2, 0.5f, 0.25f));
  EXPECT_EQ(setter->giReceive, ReceiveGI::Lightmaps);
  // The reference to the source is dropped after copying, which makes a second GetInfo do nothing.
  // The changed index and giReceive below would expose another copy.
  EXPECT_FALSE(setter->attatchedTR);
  // Without a source nothing changes.
  terrain->lightmapIndex = 7;
  setter->giReceive = ReceiveGI::LightProbes;
  setter->GetInfo();
  EXPECT_EQ(setter->lightmapIndex, 3);
  EXPECT_EQ(setter->giReceive, ReceiveGI::LightProbes);
}

}  // namespace
