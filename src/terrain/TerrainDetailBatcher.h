#pragma once
// Draws a terrain's grass as one batch group: every instance of every layer
// once in the buffer, one draw command per (layer, batch) with visible blades.
//
// Per view and layer: the patches inside the square of side 2 * distance
// around the camera whose bounds meet a culling split are thinned by the
// layer's density (the first k = ceil(10 * density) indices of every
// batch-local block of ten stay, the run's last block included) and drawn.
// Layers without settings, patches whose baked entries are missing, negative
// or reach past the instances, and non-finite positions, distances or
// densities draw nothing; the batcher reads no array or window outside it.
// Baked data that do not fit together are reported once, by `InitBatcher`.
#include <glm/glm.hpp>
#include <vector>

#include "terrain/IBatcher.h"

class TerrainRuntimeRenderer;
struct TileDetailInstanceBatchInfo;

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
  // Inclusive patch range around camPos (x and z), clamped to the terrain;
  // empty (min > max) when it misses the terrain or an input is not finite.
  void CalcVisiblePatchRange(const glm::vec3& camPos, float distance, glm::ivec2& min,
                             glm::ivec2& max) const;
  void SplitBatch(int start, int count, float density);
  void ApplyDensityAndAdd(int batchID, int start, int count, float density);

  // Indices kept per block of ten for a density in (0, 1]: 1 ... 10, with
  // products such as 0.3 that land a rounding error above an integer kept at it.
  static int KeepPerBlock(float density);

 private:
  // Patch e of a layer can be drawn: its entries exist, its count is
  // positive and its run lies inside the instance buffer.
  bool PatchUsable(const TileDetailInstanceBatchInfo& info, int64_t e) const;
  // One error line for baked data that do not fit together.
  void ReportBadBakedData() const;
};
