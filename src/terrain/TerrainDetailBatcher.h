#pragma once
// Draws a terrain's grass as one batch group: every instance of every layer
// once in the buffer, one draw command per (layer, batch) with visible blades.
#include <glm/glm.hpp>
#include <vector>

#include "terrain/IBatcher.h"

class TerrainRuntimeRenderer;

class TerrainDetailBatcher : public IBatcher {
 public:
  TerrainDetailBatcher();
  ~TerrainDetailBatcher() override;

  TerrainRuntimeRenderer* owner = nullptr;  // owns this batcher through its run-time data
  std::vector<engine::MaterialId> layerMatIDs;
  std::vector<std::vector<glm::ivec2>> batchVisibleIndices;  // per batch: (first, count) runs
  std::vector<int> visibleInstanceBuffer;
  std::vector<glm::vec4> batchBuffer;  // per draw: (layer, batch, first entry, entry count)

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
  void CalcVisiblePatchRange(const glm::vec3& camPos, float distance, glm::ivec2& min,
                             glm::ivec2& max) const;
  void SplitBatch(int start, int count, float density);
  void ApplyDensityAndAdd(int batchID, int start, int count, float density);
};
