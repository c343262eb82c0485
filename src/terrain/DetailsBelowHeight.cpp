/*
 * Removes grass instances below a height by rebuilding the packed position list and every layer's
 * and patch's range in it.
 */
#include "terrain/DetailsBelowHeight.h"

#include <cstdint>

int DropDetailsBelow(DetailsInfo& details, float height) {
  // All ranges are checked before anything changes, so a return of -1 leaves `details` untouched.
  // The 64-bit sum cannot overflow.
  const int64_t total = int64_t(details.allDetailPos.size());
  for (const auto& layer : details.layer_detailInstanceInfo)
    for (size_t patch = 0; patch < layer.instanceCount.size(); ++patch) {
      const int64_t count = layer.instanceCount[patch];
      if (count == 0) continue;
      const int64_t first = patch < layer.startIndex.size() ? layer.startIndex[patch] : -1;
      if (count < 0 || first < 0 || first + count > total) return -1;
    }

  std::vector<glm::vec4> kept;
  kept.reserve(details.allDetailPos.size());
  for (auto& layer : details.layer_detailInstanceInfo) {
    layer.LayerStartIndex = int(kept.size());
    // Patches without a start index passed the check only because they are empty, so 0 will do.
    layer.startIndex.resize(layer.instanceCount.size(), 0);
    for (size_t patch = 0; patch < layer.instanceCount.size(); ++patch) {
      // The old start must be read before the next line overwrites it.
      const int first = layer.startIndex[patch], count = layer.instanceCount[patch];
      layer.startIndex[patch] = int(kept.size());
      for (int i = first; i < first + count; ++i) {
        const glm::vec4& p = details.allDetailPos[size_t(i)];
        // An instance exactly at the height stays.
        if (p.y >= height) kept.push_back(p);
      }
      layer.instanceCount[patch] = int(kept.size()) - layer.startIndex[patch];
    }
    layer.LayerInstanceCount = int(kept.size()) - layer.LayerStartIndex;
  }
  // Positions that no patch refers to are dropped and counted too.
  const int dropped = int(details.allDetailPos.size() - kept.size());
  details.allDetailPos = std::move(kept);
  return dropped;
}
