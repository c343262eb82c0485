/*
 * Turns a focus position into a tile and, when that tile differs from the one stored in the
 * run-time data, hands the surrounding block to the tile pool. Tiles are numbered row by row as x
 * + y * n, and the two UV functions take that number apart again with % and /.
 */
#include "terrain/TerrainTileUpdateExtension.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "terrain/TerrainRuntimeRenderer.h"

namespace {

// The tile coordinate of `pos` along one axis, or RuntimeData::kNoTile when
// it has none that fits an int (not finite, a zero or non-finite tile width).
int tileCoordinate(float pos, float start, float size, int n) {
  const double width = double(size) / n;
  // With start 0, size 100 and n 4 a tile is 25 wide, so 60 gives 2. Floor sends -1 to tile -1,
  // where truncation would give tile 0.
  const double q = std::floor((double(pos) - start) / width);
  // Far off the terrain is still off it: keep it well inside int's range.
  constexpr double kLimit = 1 << 30;
  // Must come before the cast: a zero width divides to infinity or NaN, which no int can hold.
  if (!std::isfinite(q)) return RuntimeData::kNoTile;
  return int(std::clamp(q, -kLimit, kLimit));
}

}  // namespace

void TerrainTileUpdateExtension::CalcTilesInclude(TerrainRuntimeRenderer& renderer,
                                                  glm::vec2 center) {
  if (!renderer.rtData) return;
  const TerrainInfo& info = renderer.bindTerrainInfo;
  const int n = info.tileSize;
  glm::ivec2 tile{RuntimeData::kNoTile, RuntimeData::kNoTile};
  if (n > 0) {
    tile.x = tileCoordinate(center.x, info.StartPos.x, info.TerrainSize.x, n);
    tile.y = tileCoordinate(center.y, info.StartPos.y, info.TerrainSize.y, n);
    // One missing axis voids both, so the comparison below sees a single off-terrain value.
    if (tile.x == RuntimeData::kNoTile || tile.y == RuntimeData::kNoTile)
      tile = {RuntimeData::kNoTile, RuntimeData::kNoTile};
  }
  RuntimeData& rt = *renderer.rtData;
  if (tile == rt.centerTileIndex) return;
  rt.centerTileIndex = tile;

  std::vector<int> include;
  if (tile.x != RuntimeData::kNoTile) {
    // On a 4 x 4 terrain, tile (0, 0) yields 0, 1, 4 and 5.
    for (int y = tile.y - 1; y <= tile.y + 1; ++y)
      for (int x = tile.x - 1; x <= tile.x + 1; ++x)
        if (x >= 0 && x < n && y >= 0 && y < n) include.push_back(x + y * n);
  }
  // An empty list is passed on too, and makes the pool release its ready and waiting nodes.
  rt.inuseTilePool.RefreshNodes(std::move(include));
}

glm::vec4 TerrainTileUpdateExtension::TileIndexToUVST(const TerrainRuntimeRenderer& renderer,
                                                      int tileIndex) {
  const int side = renderer.bindTerrainInfo.tileSize;
  if (side <= 0) return glm::vec4(0);
  const float n = float(side);
  // For n = 4, tile 6 gives (0.25, 0.25, 0.5, 0.25).
  return {1 / n, 1 / n, float(tileIndex % side) / n, float(tileIndex / side) / n};
}

glm::vec4 TerrainTileUpdateExtension::Inv_TileIndexToUVST(const TerrainRuntimeRenderer& renderer,
                                                          int tileIndex) {
  const int side = renderer.bindTerrainInfo.tileSize;
  if (side <= 0) return glm::vec4(0);
  const float n = float(side);
  // For n = 4, tile 6 gives (4, 4, -2, -1), so u = 0.5 maps to 0 and 0.75 to 1.
  return {n, n, -float(tileIndex % side), -float(tileIndex / side)};
}
