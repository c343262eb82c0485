/*
 * Checks how a focus position turns into queued terrain tiles, and how a tile index turns into a
 * UV scale and offset. The CalcTilesInclude tests set up a small terrain, call the function and
 * read the answer from the pool's job list. That list keeps its tiles until they are taken, so a
 * test that calls twice drains it in between to see what the second call added. The pool and the
 * last centre tile both live in the renderer's run-time data, which is why separate cases use
 * separate terrains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainTileUpdateExtension.h"

namespace {

using Ext = TerrainTileUpdateExtension;
using Tiles = std::vector<int>;

// A 10 x 10 terrain from (-50, 100), 100 wide and 200 deep: tiles of 10 x 20.
struct Terrain {
  TerrainRuntimeRenderer r;
  Terrain() {
    r.bindTerrainInfo.StartPos = {-50, 100};
    r.bindTerrainInfo.TerrainSize = {100, 200};
    r.bindTerrainInfo.tileSize = 10;
    // The pool lives inside rtData, so pool() and queued() work only while this is set.
    r.rtData = std::make_unique<RuntimeData>(r.bindTileSettings);
  }
  TerrainTilePool& pool() { return r.rtData->inuseTilePool; }
  // The queued tiles, sorted.
  Tiles queued() {
    Tiles out;
    // JobList holds node indices, not tile numbers, so each one is looked up in the pool's nodes.
    for (int node : pool().JobList) out.push_back(pool().nodes[node].tileID);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Takes each waiting tile and reports it ready at once, as if it had been drawn, until none
  // waits.
  void drain() {
    int tile, node;
    while (pool().GetWaitTile(tile, node)) pool().TileReady(node);
  }
};

// World x, z of a point inside tile (x, y).
glm::vec2 inTile(float x, float y) {
  // A tile is 10 wide and 20 deep, so +5 and +10 hit its middle: inTile(5, 5) is (5, 210). Indices
  // below 0 or above 9 give points off the terrain.
  return {-50 + 10 * x + 5, 100 + 20 * y + 10};
}

// A tile's number is y * 10 + x, and the request is the 3 x 3 window around the focus tile, cut to
// the grid. From tile (10, -1) the window spans x 9 to 11 and y -2 to 0, which leaves just tile 9.
TEST(CalcTilesInclude, RequestsTheTilesAroundTheFocusThatLieOnTheTerrain) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    glm::vec2 focus;
    Tiles want;
  };
  const Case cases[] = {
      {"inside: nine", inTile(5, 5), {44, 45, 46, 54, 55, 56, 64, 65, 66}},
      {"edge: six", inTile(0, 5), {40, 41, 50, 51, 60, 61}},
      {"corner (0, 0) at the start: four", inTile(0, 0), {0, 1, 10, 11}},
      {"far corner: four", inTile(9, 9), {88, 89, 98, 99}},
      {"on a tile's lower corner: that tile",
       {-50 + 30, 100 + 40},
       {12, 13, 14, 22, 23, 24, 32, 33, 34}},
      {"just off the terrain: the row beside it", inTile(-1, 5), {40, 50, 60}},
      {"off diagonally by one: the corner", inTile(10, -1), {9}},
      {"far off: none", inTile(-5, 20), {}},
      {"huge: none", {3e38f, 3e38f}, {}},
      {"not a number: none", {nan, 0}, {}},
      {"infinite: none", {0, -inf}, {}},
  };
  for (const Case& c : cases) {
    Terrain t;
    Ext::CalcTilesInclude(t.r, c.focus);
    EXPECT_EQ(t.queued(), c.want) << c.name;
  }
}

TEST(CalcTilesInclude, ATerrainWithoutTilesOrSizeRequestsNothing) {
  struct Case {
    const char* name;
    int tileSize;
    glm::vec2 size;
  };
  // Each of these would make a tile's width or depth meaningless, or divide by zero.
  const Case cases[] = {{"no tiles", 0, {100, 200}},
                        {"negative tile count", -3, {100, 200}},
                        {"zero width", 10, {0, 200}},
                        {"zero depth", 10, {100, 0}}};
  for (const Case& c : cases) {
    Terrain t;
    t.r.bindTerrainInfo.tileSize = c.tileSize;
    t.r.bindTerrainInfo.TerrainSize = c.size;
    Ext::CalcTilesInclude(t.r, inTile(0, 0));
    EXPECT_EQ(t.queued(), Tiles{}) << c.name;
    // No centre may be remembered here, or a later call could take it for an unchanged tile.
    EXPECT_EQ(t.r.rtData->centerTileIndex.x, RuntimeData::kNoTile) << c.name;
  }
}

TEST(CalcTilesInclude, SameTileReturnsEarlyAndAOneTileMoveQueuesOnlyTheNewColumn) {
  Terrain t;
  Ext::CalcTilesInclude(t.r, inTile(5, 5));
  EXPECT_EQ(t.r.rtData->centerTileIndex, glm::ivec2(5, 5));
  t.drain();

  // Elsewhere in the same tile: the pool is not asked again, so tiles taken
  // from it behind the renderer's back stay gone.
  t.pool().RefreshNodes({});
  // The offset stays within half a tile (5 by 10) of the middle, so the focus is still in tile (5,
  // 5).
  Ext::CalcTilesInclude(t.r, inTile(5, 5) + glm::vec2(4.9f, -9.9f));
  EXPECT_EQ(t.queued(), Tiles{});
  EXPECT_TRUE(t.pool().inUsemap.empty());

  // Back to a fresh pool with the window at (5, 5), then one tile to the right.
  Terrain u;
  Ext::CalcTilesInclude(u.r, inTile(5, 5));
  u.drain();
  std::vector<int> nodeOf(100);
  for (int tile = 0; tile < 100; ++tile) nodeOf[tile] = u.pool().GetNodeID(tile);
  Ext::CalcTilesInclude(u.r, inTile(6, 5));
  // The window moves from columns 4-6 to 5-7: column 7 is new, 5 and 6 stay, 4 is given up.
  EXPECT_EQ(u.queued(), (Tiles{47, 57, 67}));
  for (int tile : {45, 46, 55, 56, 65, 66})
    EXPECT_EQ(u.pool().GetNodeID(tile), nodeOf[tile]) << "tile " << tile << " keeps its node";
  for (int tile : {44, 54, 64}) EXPECT_EQ(u.pool().GetNodeID(tile), -1) << "tile " << tile;
}

TEST(CalcTilesInclude, NothingBeforeTheRendererHasRunTimeData) {
  Terrain t;
  t.r.rtData.reset();
  Ext::CalcTilesInclude(t.r, inTile(5, 5));  // no crash, nothing to change
  EXPECT_EQ(t.r.rtData, nullptr);
}

TEST(TileIndexToUVST, ScaleAndOffsetOfATileAndTheirInverse) {
  TerrainRuntimeRenderer r;
  r.bindTerrainInfo.tileSize = 4;
  struct Case {
    int tile;
    glm::vec4 st, inv;
  };
  // With 4 tiles a side, tile 9 is column 1, row 2: scale 1/4 and offset (1/4, 2/4). The inverse
  // scales by 4 and subtracts (1, 2).
  const Case cases[] = {
      {0, {0.25f, 0.25f, 0, 0}, {4, 4, 0, 0}},
      {3, {0.25f, 0.25f, 0.75f, 0}, {4, 4, -3, 0}},
      {4, {0.25f, 0.25f, 0, 0.25f}, {4, 4, 0, -1}},
      {9, {0.25f, 0.25f, 0.25f, 0.5f}, {4, 4, -1, -2}},
      {15, {0.25f, 0.25f, 0.75f, 0.75f}, {4, 4, -3, -3}},
  };
  for (const Case& c : cases) {
    const glm::vec4 st = Ext::TileIndexToUVST(r, c.tile);
    const glm::vec4 inv = Ext::Inv_TileIndexToUVST(r, c.tile);
    // Exact comparison works because quarters have exact float values.
    EXPECT_EQ(st, c.st) << "tile " << c.tile;
    EXPECT_EQ(inv, c.inv) << "tile " << c.tile;
    // A tile UV mapped into the terrain and back is itself.
    const glm::vec2 uv{0.3f, 0.9f};
    const glm::vec2 terrainUV = uv * glm::vec2(st) + glm::vec2(st.z, st.w);
    const glm::vec2 back = terrainUV * glm::vec2(inv) + glm::vec2(inv.z, inv.w);
    EXPECT_NEAR(back.x, uv.x, 1e-6f) << "tile " << c.tile;
    EXPECT_NEAR(back.y, uv.y, 1e-6f) << "tile " << c.tile;
  }
  r.bindTerrainInfo.tileSize = 0;
  EXPECT_EQ(Ext::TileIndexToUVST(r, 3), glm::vec4(0));
  EXPECT_EQ(Ext::Inv_TileIndexToUVST(r, 3), glm::vec4(0));
}

}  // namespace
