/*
 * Runs whole engine frames to check when TerrainMeshRenderManager generates tile textures, which
 * renderers a focus update reaches, and how the manager joins and leaves the frame loop.
 * OnPositionUpdate records the focus and fills a renderer's JobList; later frames turn one queued
 * tile per active renderer into an inUsemap entry. The first frame after creation or InitRenderer
 * goes to slice 0, the whole-terrain texture, so the tests spend a frame on it before they queue
 * tiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <typeindex>
#include <vector>

#include "engine/render/command_buffer.h"
#include "terrain/terrain_fixture.h"

using namespace terraintest;

namespace {

// Counts the OnTileUpdate events of a renderer's current run-time data,
// subscribing again whenever InitRenderer replaced it.
struct TileUpdateCounter {
  TerrainRuntimeRenderer* r;
  RuntimeData* subscribed = nullptr;
  int fired = 0;
  int hook;
  explicit TileUpdateCounter(TerrainRuntimeRenderer* renderer) : r(renderer) {
    hook = Engine::current().addFrameHook(FramePhase::Render, [this] {
      // Comparing addresses subscribes once per RuntimeData; adding a handler every frame would
      // count one event several times. The hook runs before generation, so even the first frame's
      // event is counted.
      if (!r->rtData || r->rtData.get() == subscribed) return;
      subscribed = r->rtData.get();
      subscribed->inuseTilePool.OnTileUpdate.add([this] { ++fired; });
    });
  }
  int take() {
    int n = fired;
    fired = 0;
    return n;
  }
};

// Pairs of tile id and node id, for tiles whose texture is finished.
std::vector<std::pair<int, int>> ready(TerrainRuntimeRenderer* r) {
  return r->rtData->inuseTilePool.inUsemap;
}

TEST_F(TerrainTest, SliceZeroFirstThenOneQueuedTilePerFrameOldestFirst) {
  auto* r = addTerrain();
  TileUpdateCounter updates(r);
  engine_->runFrame();
  EXPECT_TRUE(r->rtData->globalTexCreated);
  EXPECT_EQ(updates.take(), 1) << "slice 0 fires the event with nothing queued";
  engine_->runFrame();
  EXPECT_EQ(updates.take(), 0) << "nothing rendered, nothing fired";

  TerrainMeshRenderManager::GetManager().OnPositionUpdate({1, 0, 1}, 0);  // tile (0, 0)
  using Ready = std::vector<std::pair<int, int>>;
  // The 3 x 3 window around corner tile (0, 0) is cut at the terrain's edge, leaving tiles 0, 1, 4
  // and 5 of the 4-wide grid on nodes 0 to 3.
  const Ready order[] = {
      {{0, 0}}, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}, {4, 2}}, {{0, 0}, {1, 1}, {4, 2}, {5, 3}}};
  for (const Ready& want : order) {
    engine_->runFrame();
    EXPECT_EQ(ready(r), want);
    EXPECT_EQ(updates.take(), 1);
  }
  engine_->runFrame();
  EXPECT_EQ(updates.take(), 0);
  EXPECT_TRUE(r->rtData->inuseTilePool.JobList.empty());

  // Again after InitRenderer: a new slice 0 on the first frame.
  r->InitRenderer();
  engine_->runFrame();
  EXPECT_EQ(updates.take(), 1);
  EXPECT_TRUE(r->rtData->globalTexCreated);
}

TEST_F(TerrainTest, FocusReachesRenderersOfItsSourceAndInactiveOnesWait) {
  auto* a = addTerrain(true, "A");
  auto* b = addTerrain(true, "B");
  engine_->runFrame();
  TerrainMeshRenderManager& m = TerrainMeshRenderManager::GetManager();
  ASSERT_EQ(m.m_MeshRenderers.size(), 2u);
  EXPECT_EQ(m.m_MeshRenderers[0].get(), a) << "insertion order";

  m.OnPositionUpdate({5, 0, 5}, 1);  // no renderer follows source 1
  EXPECT_EQ(a->focusPos, glm::vec3(0));
  EXPECT_TRUE(a->rtData->inuseTilePool.JobList.empty());

  // An inactive renderer still takes the focus and queues its nine tiles; only the generation
  // skips it.
  b->gameObject()->setActive(false);
  m.OnPositionUpdate({5, 0, 5}, int(TerrainUpdateType::MainRolePosition));
  EXPECT_EQ(a->focusPos, glm::vec3(5, 0, 5));
  EXPECT_EQ(b->focusPos, glm::vec3(5, 0, 5));
  ASSERT_EQ(b->rtData->inuseTilePool.JobList.size(), 9u);
  for (int frame = 1; frame <= 3; ++frame) {
    engine_->runFrame();
    EXPECT_EQ(a->rtData->inuseTilePool.inUsemap.size(), size_t(frame));
    EXPECT_EQ(b->rtData->inuseTilePool.JobList.size(), 9u) << "inactive: its queue waits";
  }
  b->gameObject()->setActive(true);
  // The limit of one tile per frame holds for each renderer separately, and b does not catch up on
  // the frames it missed.
  engine_->runFrame();
  EXPECT_EQ(a->rtData->inuseTilePool.inUsemap.size(), 4u);
  EXPECT_EQ(b->rtData->inuseTilePool.inUsemap.size(), 1u);
}

TEST_F(TerrainTest, AnExceptionStillExecutesAndReturnsTheCommandBuffer) {
  addTopCamera();
  auto* a = addTerrain(true, "A");
  auto* b = addTerrain(true, "B");
  engine_->runFrame();
  // Fresh data makes both renderers need slice 0 again. a comes first, so its commands are already
  // recorded when b's callback throws.
  a->InitRenderer();
  b->InitRenderer();
  TerrainMeshRenderManager& m = TerrainMeshRenderManager::GetManager();
  m.beforeGenerate = [&](TerrainRuntimeRenderer& r) {
    if (&r == b) throw std::runtime_error("generation failed");
  };
  const int freeBefore = CommandBufferPool::freeCount();
  RenderContext ctx;
  EXPECT_THROW(m.Process_GenTerrainTileTexture(ctx), std::runtime_error);
  // With an empty pool the call creates a buffer and leaves 1 free; with 2 free it borrows one and
  // returns it, leaving 2.
  EXPECT_EQ(CommandBufferPool::freeCount(), std::max(freeBefore, 1)) << "returned to the pool";
  // What was recorded before the exception ran: A's slice 0 holds the whole terrain.
  EXPECT_TRUE(a->rtData->globalTexCreated);
  // The probe material writes the rendered range's scale to blue: 1.0 gives 255, while a single
  // tile's 1/4 would give 64.
  Bitmap slice0 = a->rtData->tileAlbedos->readPixels(0);
  EXPECT_EQ(slice0.at(8, 8).b, 255);

  // In a frame the render event's guard logs it and the frame goes on.
  LogCapture log;
  engine_->runFrame();
  EXPECT_TRUE(log.contains("generation failed"));
  m.beforeGenerate = nullptr;
  engine_->runFrame();
  EXPECT_TRUE(b->rtData->globalTexCreated);
}

TEST_F(TerrainTest, TheManagerJoinsTheFrameLoopOnceAndLeavesItWhenDisposed) {
  // Returns a snapshot in running order, so it is taken again after each change to the loop.
  auto systems = [&] {
    std::vector<std::type_index> out;
    for (auto& s : engine_->frameLoop().systems) out.push_back(s.type);
    return out;
  };
  auto& begin = RenderPipeline::current().beginContextRendering;
  const size_t handlers = begin.size();
  TerrainMeshRenderManager& m = TerrainMeshRenderManager::GetManager();
  EXPECT_EQ(&TerrainMeshRenderManager::GetManager(), &m);
  EXPECT_EQ(m.cmdTag, "Gen Terrain Tile Texture");
  auto list = systems();
  auto at = std::find(list.begin(), list.end(), std::type_index(typeid(TerrainMeshRenderManager)));
  ASSERT_NE(at, list.end());
  EXPECT_EQ(*(at - 1), std::type_index(typeid(loop::PostLateUpdate)));
  EXPECT_EQ(std::count(list.begin(), list.end(), *at), 1);
  EXPECT_EQ(begin.size(), handlers + 1);

  // Dispose has to undo both registrations, the loop entry and the render handler, or a manager
  // made later would run beside stale ones.
  m.Dispose();
  EXPECT_EQ(TerrainMeshRenderManager::instance, nullptr);
  list = systems();
  EXPECT_EQ(std::count(list.begin(), list.end(), std::type_index(typeid(TerrainMeshRenderManager))),
            0);
  EXPECT_EQ(begin.size(), handlers);

  // Made again on demand, once.
  TerrainMeshRenderManager::GetManager();
  list = systems();
  EXPECT_EQ(std::count(list.begin(), list.end(), std::type_index(typeid(TerrainMeshRenderManager))),
            1);
  EXPECT_EQ(begin.size(), handlers + 1);
}

}  // namespace
