/*
 * Checks how TerrainTilePool hands a fixed number of texture slices, its nodes, to the tiles near
 * the focus. RefreshNodes takes the wanted tiles, frees the nodes of those that left and queues
 * the new ones in JobList. GetWaitTile then takes the next job, and TileReady moves its node into
 * inUsemap, where GetNodeID can find it. That order matters: TileReady refuses a node that
 * GetWaitTile has not handed out. The first test instead pins the default values of the terrain
 * records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainTilePool.h"

using namespace engine;

namespace {

// Copies the deque into a vector, so that it can be compared with a written list and printed when
// they differ.
std::vector<int> queue(const std::deque<int>& q) {
  return {q.begin(), q.end()};
}

// The 3 x 3 tiles around (cx, cy) on a 10-wide terrain, row by row.
std::vector<int> window(int cx, int cy) {
  // The centre must lie in 1 … 8 on both axes, since nothing is clipped here. window(5, 5) gives
  // 44, 45, 46, 54, 55, 56, 64, 65, 66.
  std::vector<int> out;
  for (int y = cy - 1; y <= cy + 1; ++y)
    for (int x = cx - 1; x <= cx + 1; ++x) out.push_back(x + y * 10);
  return out;
}

// Renders every queued tile, as the texture step of a frame does.
void drain(TerrainTilePool& pool) {
  // GetWaitTile returns false once the queue is empty, which ends the loop. Afterwards each tile
  // that had a node is ready.
  int tile, node;
  while (pool.GetWaitTile(tile, node)) pool.TileReady(node);
}

TEST(TerrainRecords, Defaults) {
  TileSettings tiles;
  DetailSettings details;
  DetailPerLayerSettings layer;
  TerrainRuntimeRenderer renderer;
  NodeStatue node;
  struct Row {
    const char* field;
    double value, want;
  };
  // Values of different types are turned into double so that one loop can check them. Exact
  // comparison is fine because the expected values are all small whole numbers.
  const Row rows[] = {
      {"UpdateSourceType", double(double(tiles.UpdateSourceType)),
       double(TerrainUpdateType::MainRolePosition)},
      {"tileTexCount", double(double(tiles.tileTexCount)), 9},
      {"tileTexResolution", double(double(tiles.tileTexResolution)), 512},
      {"lodSwitchDistance", double(tiles.lodSwitchDistance), 20},
      {"tiles.bShadowCaster", double(tiles.bShadowCaster), 0},
      {"tiles.layer", double(double(tiles.layer)), 0},
      {"tiles.visible", double(tiles.visible), 1},
      {"globalDensity", double(details.globalDensity), 1},
      {"details.visible", double(details.visible), 1},
      {"layer.visible", double(layer.visible), 1},
      {"layer.distance", double(layer.distance), 250},
      {"layer.bShadowCaster", double(layer.bShadowCaster), 0},
      {"layer.layer", double(double(layer.layer)), 0},
      {"layer_Density", double(layer.layer_Density), 1},
      {"enable", double(renderer.enable), 1},
      {"Tile_Batch_Enable", double(renderer.Tile_Batch_Enable), 0},
      {"Detail_Batch_Enable", double(renderer.Detail_Batch_Enable), 0},
      {"renderer.isInit", double(renderer.isInit), 0},
      {"focusPos", double(renderer.focusPos.x + renderer.focusPos.y + renderer.focusPos.z), 0},
      {"rtData", double(double(renderer.rtData != nullptr)), 0},
      {"node.tileID", double(double(node.tileID)), -2},
      {"node.curID", double(double(node.curID)), -2},
      {"node.isReady", double(node.isReady), 0},
      {"node.isUsed", double(node.isUsed), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.value, r.want) << r.field;
  EXPECT_TRUE(renderer.bindTilesInfo.meshes.empty());
  EXPECT_EQ(renderer.bindTilesInfo.TileRenderMat, nullptr);

  tiles.tileTexCount = 4;
  tiles.tileTexResolution = 64;
  // Four tile slots need five slices, the extra one being for the whole terrain. The pool below
  // still has a capacity of 4, as that slice is never lent out.
  RenderTextureDescriptor d = RuntimeData::TileArrayDescriptor(tiles);
  EXPECT_EQ(d.dimension, TextureDimension::Tex2DArray);
  EXPECT_EQ(d.volumeDepth, 5);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 64);
  EXPECT_EQ(d.depthBufferBits, 0);
  EXPECT_EQ(d.msaaSamples, 1);
  EXPECT_EQ(d.format, int(RenderTextureFormat::RGBA8));
  EXPECT_EQ(RuntimeData(tiles).inuseTilePool.capacity, 4);
}

TEST(TerrainTilePool, StartsWithEveryNodeFree) {
  TerrainTilePool pool(9);
  ASSERT_EQ(pool.nodes.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(pool.nodes[i].nodeID, i);
    EXPECT_EQ(pool.nodes[i].tileID, -2);
    EXPECT_EQ(pool.nodes[i].curID, -2);
  }
  EXPECT_EQ(queue(pool.freeList), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Both start at 7 to show that a failed GetWaitTile overwrites them with -1 instead of leaving
  // them alone. The -1 means "no answer", while -2 marks a node that has never held a tile.
  int tile = 7, node = 7;
  EXPECT_FALSE(pool.GetWaitTile(tile, node));
  EXPECT_EQ(tile, -1);
  EXPECT_EQ(node, -1);
  EXPECT_EQ(pool.GetNodeID(0), -1);
  // A negative capacity is treated as zero rather than as a huge size.
  EXPECT_EQ(TerrainTilePool(-3).capacity, 0);
}

TEST(TerrainTilePool, AOneTileMoveKeepsSixAndRequeuesThreeOnTheFreedNodes) {
  TerrainTilePool pool(9);
  pool.RefreshNodes(window(5, 5));
  EXPECT_EQ(queue(pool.JobList), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  drain(pool);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pool.GetNodeID(window(5, 5)[i]), i);

  pool.RefreshNodes(window(6, 5));  // column x = 4 leaves, column x = 7 arrives
  // Tiles 44, 54, 64 were on nodes 0, 3, 6: freed in map order, reused in that order.
  EXPECT_TRUE(pool.freeList.empty());
  EXPECT_EQ(queue(pool.JobList), (std::vector<int>{0, 3, 6}));
  EXPECT_EQ(pool.nodes[0].tileID, 47);
  EXPECT_EQ(pool.nodes[3].tileID, 57);
  EXPECT_EQ(pool.nodes[6].tileID, 67);
  // tileID says what the node is meant for, curID what its slice shows now. They differ from the
  // refresh until TileReady.
  EXPECT_EQ(pool.nodes[0].curID, 44) << "the slice still holds the old texture";
  EXPECT_FALSE(pool.nodes[0].isReady);
  EXPECT_TRUE(pool.nodes[0].isUsed);
  for (int t : {45, 46, 55, 56, 65, 66}) EXPECT_GE(pool.GetNodeID(t), 0) << t;
  // Tile 47 has node 0 but no texture yet, so it gets the same -1 as the tiles that left. A caller
  // can use a returned node without asking whether it is ready.
  for (int t : {44, 54, 64, 47}) EXPECT_EQ(pool.GetNodeID(t), -1) << t;

  int tile, node;
  ASSERT_TRUE(pool.GetWaitTile(tile, node));
  EXPECT_EQ(tile, 47);
  EXPECT_EQ(node, 0);
  pool.TileReady(node);
  EXPECT_EQ(pool.nodes[0].curID, 47);
  EXPECT_TRUE(pool.nodes[0].isReady);
  EXPECT_EQ(pool.GetNodeID(47), 0);
}

TEST(TerrainTilePool, LeavingAndReturningRequeuesAWaitingTile) {
  TerrainTilePool pool(9);
  // Tile 1 gets node 0 and tile 2 gets node 1. When tile 1 leaves, its job is removed and node 0
  // goes to the back of the free list, behind 2 … 8.
  pool.RefreshNodes({1, 2});
  pool.RefreshNodes({2});  // tile 1 leaves before its texture was made
  EXPECT_EQ(queue(pool.JobList), (std::vector<int>{1}));
  EXPECT_FALSE(pool.nodes[0].isUsed);
  EXPECT_EQ(pool.freeList.back(), 0);
  pool.RefreshNodes({2, 1});  // and comes back on the first free node
  // Tile 2 keeps its place in the queue, and tile 1 takes node 2 from the front of the free list,
  // not its former node 0.
  EXPECT_EQ(queue(pool.JobList), (std::vector<int>{1, 2}));
  EXPECT_EQ(pool.nodes[2].tileID, 1);
}

TEST(TerrainTilePool, WithoutFreeNodesTheRestWaitsWithOneWarning) {
  // Nine tiles are asked for: with capacity 4 five are left over, with 0 all nine. Either way
  // there is one warning per refresh, not one per tile.
  for (int capacity : {0, 4}) {
    TerrainTilePool pool(capacity);
    LogCapture log;
    pool.RefreshNodes(window(5, 5));
    EXPECT_EQ(pool.JobList.size(), size_t(capacity));
    int warnings = 0;
    for (auto& l : log.lines()) warnings += l.level == LogLevel::Warning;
    EXPECT_EQ(warnings, 1) << capacity;
    drain(pool);
    pool.RefreshNodes(window(5, 5));  // the ready ones stay, the rest still has no node
    EXPECT_EQ(pool.inUsemap.size(), size_t(capacity));
    EXPECT_TRUE(pool.JobList.empty());
  }
}

TEST(TerrainTilePool, TileReadyRefusesWhatIsNotWaitingForItsTexture) {
  TerrainTilePool pool(3);
  pool.RefreshNodes({5, 6});
  int tile, node;
  ASSERT_TRUE(pool.GetWaitTile(tile, node));
  pool.TileReady(node);
  struct Case {
    const char* what;
    int node;
  };
  // With tile 5 made ready and tile 6 still queued, nodes 0, 1 and 2 are ready, queued and free.
  // Only a node between GetWaitTile and TileReady would be accepted, and none is in that state
  // here.
  const Case cases[] = {{"below the range", -1},
                        {"above the range", 3},
                        {"ready already", 0},
                        {"still queued", 1},
                        {"free", 2}};
  for (const Case& c : cases) {
    LogCapture log;
    auto before = pool.inUsemap;
    // Out-of-range cases get a default node, so the test itself does not index past the vector.
    NodeStatue n = c.node >= 0 && c.node < 3 ? pool.nodes[c.node] : NodeStatue{};
    pool.TileReady(c.node);
    EXPECT_EQ(log.lines().size(), 1u) << c.what;
    EXPECT_EQ(log.lines().at(0).level, LogLevel::Error) << c.what;
    EXPECT_EQ(pool.inUsemap, before) << c.what;
    if (c.node >= 0 && c.node < 3) {
      EXPECT_EQ(pool.nodes[c.node].curID, n.curID) << c.what;
    }
  }
}

// Random refreshes, frames and stray readies never break the pool's bookkeeping.
TEST(TerrainTilePool, RandomUseKeepsTheInvariants) {
  // A fixed seed lets a failing step be run again.
  std::mt19937 rng(24);
  for (int capacity : {9, 5, 12}) {
    TerrainTilePool pool(capacity);
    // The test's own record of what each slice shows. It is written only where a legitimate
    // TileReady succeeds, so a change of curID by any other call is noticed.
    std::vector<int> curBefore(capacity, -2);
    LogCapture log;
    for (int step = 0; step < 400; ++step) {
      int op = rng() % 4;
      if (op == 0) {
        pool.RefreshNodes(window(1 + rng() % 8, 1 + rng() % 8));
      } else if (op == 1) {
        std::vector<int> tiles;
        // Up to 13 tiles out of 20 numbers, so lists often hold duplicates, can be empty, and can
        // exceed the smaller capacities.
        for (int i = rng() % 14; i > 0; --i) tiles.push_back(rng() % 20);
        pool.RefreshNodes(tiles);
      } else if (op == 2) {
        int tile, node;
        // Makes one to three textures. Each node taken is made ready at once, so none is between
        // queue and map when the checks below run.
        for (int i = rng() % 3; i >= 0 && pool.GetWaitTile(tile, node); --i) {
          EXPECT_EQ(pool.nodes[node].tileID, tile);
          pool.TileReady(node);
          curBefore[node] = tile;
        }
      } else {
        // Covers -1 up to capacity, so both ends just outside the range are tried. curBefore is
        // left alone, as these calls must not change a slice.
        pool.TileReady(int(rng() % (capacity + 2)) - 1);  // mostly refused
      }
      // Each node is in exactly one place; the map agrees with the nodes.
      std::vector<int> seen(capacity, 0);
      for (int n : pool.freeList) {
        ++seen[n];
        EXPECT_FALSE(pool.nodes[n].isUsed);
      }
      // Shared by the queue and the map loops, so a tile that is queued and also ready fails as
      // well.
      std::set<int> tiles;
      for (int n : pool.JobList) {
        ++seen[n];
        EXPECT_TRUE(pool.nodes[n].isUsed);
        EXPECT_FALSE(pool.nodes[n].isReady);
        EXPECT_TRUE(tiles.insert(pool.nodes[n].tileID).second) << "a tile queued twice";
      }
      for (auto [t, n] : pool.inUsemap) {
        ++seen[n];
        EXPECT_EQ(pool.nodes[n].tileID, t);
        EXPECT_EQ(pool.nodes[n].curID, t);
        EXPECT_TRUE(pool.nodes[n].isReady);
        EXPECT_TRUE(tiles.insert(t).second) << "a tile twice";
      }
      for (int n = 0; n < capacity; ++n) {
        // 0 would be a node lost to the pool for good, 2 a slice given to two owners.
        EXPECT_EQ(seen[n], 1) << "node " << n << " at step " << step;
        EXPECT_EQ(pool.nodes[n].curID, curBefore[n]) << "curID changed outside TileReady";
      }
      // Stops at the first broken step, because later ones would only repeat its consequences.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
