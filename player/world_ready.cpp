/*
 * Answers whether the visible terrain can be shown, by polling state without creating or changing
 * anything. The world check applies the tile check to each active renderer.
 */
#include "player/world_ready.h"

#include "engine/core/game_object.h"
#include "terrain/RuntimeData.h"
#include "terrain/TerrainMeshRenderManager.h"
#include "terrain/TerrainRuntimeRenderer.h"

namespace player {

bool terrainTilesReady(const TerrainRuntimeRenderer& renderer) {
  if (!renderer.isInit || !renderer.rtData) return false;
  const RuntimeData& rt = *renderer.rtData;
  if (!rt.globalTexCreated || rt.centerTileIndex.x == RuntimeData::kNoTile) return false;
  // Tiles are numbered row by row in an n by n grid, and neighbours outside it are skipped. With n
  // = 4 and the centre at (0, 0), only tiles 0, 1, 4 and 5 must be in the pool.
  const int n = renderer.bindTerrainInfo.tileSize;
  for (int y = rt.centerTileIndex.y - 1; y <= rt.centerTileIndex.y + 1; ++y)
    for (int x = rt.centerTileIndex.x - 1; x <= rt.centerTileIndex.x + 1; ++x)
      if (x >= 0 && y >= 0 && x < n && y < n && rt.inuseTilePool.GetNodeID(x + y * n) < 0)
        return false;
  return true;
}

bool terrainWorldReady() {
  // Asking for the manager would make one; without one there is no terrain yet.
  TerrainMeshRenderManager* manager = TerrainMeshRenderManager::instance;
  if (!manager || manager->disposed()) return false;
  bool any = false;
  for (const auto& ref : manager->m_MeshRenderers) {
    const TerrainRuntimeRenderer* renderer = ref.get();
    if (!renderer || !renderer->gameObject()->activeInHierarchy()) continue;
    if (!terrainTilesReady(*renderer)) return false;
    any = true;
  }
  // False when no renderer was active, so an empty world does not count as ready.
  return any;
}

}  // namespace player
