#pragma once
// The instances of one grass layer, per patch (a patch's instances are contiguous).
#include <glm/glm.hpp>
#include <vector>

struct TileDetailInstanceBatchInfo {
  int LayerInstanceCount = 0;  // descriptive
  int LayerStartIndex = 0;     // descriptive
  std::vector<int> instanceCount;
  std::vector<int> startIndex;  // into DetailsInfo::allDetailPos
  std::vector<glm::vec3> size;
  std::vector<glm::vec3> center;
};
