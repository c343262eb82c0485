#pragma once
// Draws a terrain's n x n tiles as one batch group: every tile twice as an
// instance (t with its full mesh, n*n + t with its lower-detail mesh), one
// draw command per visible tile, chosen by distance from the view.
//
// At most k_tileInfoMapSize * 4 = 2048 tiles ("_TileInfoMaps" holds one
// float per tile): a larger terrain is refused with an error line. Mesh
// arrays shorter than n*n leave the tiles past their end without a mesh.
// The tile bounds are read once, when the batcher is built.
#include <cstddef>
#include <vector>

#include "engine/core/math.h"
#include "terrain/IBatcher.h"

class TerrainRuntimeRenderer;
class TerrainTilePool;

class TerrainTileBatcher : public IBatcher {
 public:
  TerrainTileBatcher();
  ~TerrainTileBatcher() override;

  TerrainRuntimeRenderer* owner = nullptr;  // owns this batcher through its run-time data
  std::vector<int> visibleTiles;
  int sp_tileUVArray;      // "_TileUV_ST_Array"
  int sp_tileInfoMaps;     // "_TileInfoMaps"
  int sp_tileTex_diffuse;  // "_TileTex_Diffuse"
  int sp_tileTex_nsm;      // "_TileTex_Normal_S_M"
  static constexpr int k_tileInfoMapSize = 512;
  static constexpr int kMaxTiles = k_tileInfoMapSize * 4;

  // True when everything was built.
  bool InitBatcher(TerrainRuntimeRenderer* renderer);
  void Dispose() override;
  void Fill_InstanceMetaData() override;
  void RegisterBatch() override;
  void Fill_BufferData() override;
  void UpdateBufferData() override;
  engine::JobHandle OnPerformCulling(engine::BatchGroup& rendererGroup,
                                     const engine::CullingContext& cullingContext,
                                     engine::CullingOutput& cullingOutput,
                                     intptr_t userContext) override;
  void CullingTiles(const engine::CullingContext& cullingContext, std::vector<int>& outIndexList);
  // The tile material's cache tables, from the slots' current textures.
  void UpdatePerMaterialData();

 protected:
  // The culling output's arrays; a null block is thrown as an allocation failure.
  virtual void* AllocateOutput(size_t bytes, size_t alignment);

 private:
  int TileCount() const;  // n * n
  template <class T>
  T* OutputArray(int count);
  void Unsubscribe();

  // Per tile: its full mesh's bounds, and whether it has that mesh.
  std::vector<engine::Bounds> tileBounds_;
  std::vector<char> hasMesh_;
  TerrainTilePool* subscribedPool_ = nullptr;
  int tileUpdateToken_ = 0;
};
