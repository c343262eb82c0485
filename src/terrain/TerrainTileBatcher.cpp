#include "terrain/TerrainTileBatcher.h"

#include "engine/render/shader.h"
#include "terrain/TerrainRuntimeRenderer.h"

using engine::Shader;

TerrainTileBatcher::TerrainTileBatcher()
    : sp_tileUVArray(Shader::propertyToID("_TileUV_ST_Array")),
      sp_tileInfoMaps(Shader::propertyToID("_TileInfoMaps")),
      sp_tileTex_diffuse(Shader::propertyToID("_TileTex_Diffuse")),
      sp_tileTex_nsm(Shader::propertyToID("_TileTex_Normal_S_M")) {}

TerrainTileBatcher::~TerrainTileBatcher() = default;

// Not drawn yet: the batcher builds nothing.
bool TerrainTileBatcher::InitBatcher(TerrainRuntimeRenderer* renderer) {
  owner = renderer;
  return false;
}

void TerrainTileBatcher::Dispose() {
  IBatcher::Dispose();
}
void TerrainTileBatcher::Fill_InstanceMetaData() {}
void TerrainTileBatcher::RegisterBatch() {}
void TerrainTileBatcher::Fill_BufferData() {}
void TerrainTileBatcher::UpdateBufferData() {
  Fill_BufferData();
}

engine::JobHandle TerrainTileBatcher::OnPerformCulling(engine::BatchGroup&,
                                                       const engine::CullingContext&,
                                                       engine::CullingOutput&, intptr_t) {
  return {};
}

void TerrainTileBatcher::CullingTiles(const engine::CullingContext&,
                                      std::vector<int>& outIndexList) {
  outIndexList.clear();
}

void TerrainTileBatcher::UpdatePerMaterialData() {}
