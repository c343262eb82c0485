#pragma once
// Draws a terrain's n x n tiles as one batch group: every tile twice as an
// instance (t with its full mesh, n*n + t with its lower-detail mesh), one
// draw command per visible tile, chosen by distance from the view.
#include <vector>

#include "terrain/IBatcher.h"

class TerrainRuntimeRenderer;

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
  void UpdatePerMaterialData();
};
