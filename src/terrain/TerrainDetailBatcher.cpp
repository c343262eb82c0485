#include "terrain/TerrainDetailBatcher.h"

#include "terrain/TerrainRuntimeRenderer.h"

TerrainDetailBatcher::TerrainDetailBatcher() = default;
TerrainDetailBatcher::~TerrainDetailBatcher() = default;

// Not drawn yet: the batcher builds nothing.
bool TerrainDetailBatcher::InitBatcher(TerrainRuntimeRenderer* renderer) {
  owner = renderer;
  return false;
}

void TerrainDetailBatcher::Dispose() {
  IBatcher::Dispose();
}
void TerrainDetailBatcher::Fill_InstanceMetaData() {}
void TerrainDetailBatcher::RegisterBatch() {}
void TerrainDetailBatcher::Fill_BufferData() {}
void TerrainDetailBatcher::UpdateBufferData() {}

engine::JobHandle TerrainDetailBatcher::OnPerformCulling(engine::BatchGroup&,
                                                         const engine::CullingContext&,
                                                         engine::CullingOutput&, intptr_t) {
  return {};
}

void TerrainDetailBatcher::CalcVisiblePatchRange(const glm::vec3&, float, glm::ivec2& min,
                                                 glm::ivec2& max) const {
  min = {0, 0};
  max = {-1, -1};
}

void TerrainDetailBatcher::SplitBatch(int, int, float) {}
void TerrainDetailBatcher::ApplyDensityAndAdd(int, int, int, float) {}
