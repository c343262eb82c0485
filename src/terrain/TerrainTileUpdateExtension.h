#pragma once
// Operations on a renderer's tiles: which tiles the focus wants, and where a
// tile lies in the terrain's 0…1 UV square.
#include <glm/glm.hpp>

class TerrainRuntimeRenderer;

class TerrainTileUpdateExtension {
 public:
  // `center`: the focus's world x and z. When it moves to another tile, the
  // 3 × 3 tiles around it that lie on the terrain are handed to the pool
  // (up to nine; fewer at an edge, none off the terrain). Inside the same
  // tile it returns after comparing the tile with the last one. A position or
  // terrain that gives no tile (not finite, a zero size, no tiles) counts as
  // off the terrain. Nothing happens before the renderer has run-time data.
  static void CalcTilesInclude(TerrainRuntimeRenderer& renderer, glm::vec2 center);
  // (1/n, 1/n, (t mod n)/n, (t div n)/n): scale and offset of tile t's UV
  // range. Both give zeros for a terrain without tiles.
  static glm::vec4 TileIndexToUVST(const TerrainRuntimeRenderer& renderer, int tileIndex);
  // (n, n, −(t mod n), −(t div n)): maps tile t's UV range back to 0…1.
  static glm::vec4 Inv_TileIndexToUVST(const TerrainRuntimeRenderer& renderer, int tileIndex);
};
