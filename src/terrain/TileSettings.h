#pragma once
// How tiles are drawn and how many tile textures are cached.
#include <cstdint>
#include <string>

#include "terrain/TerrainUpdateType.h"

// The tile texture caches' budget: tileTexCount + 1 slices of tileTexResolution² texels each,
// at most kMaxTileCacheTexels in all (64 slices of 512², 16 of 1024², 4 of 2048²), so that each
// of the two caches stays within 64 MiB.
constexpr int64_t kMaxTileCacheTexels = int64_t(1) << 24;
constexpr int64_t TileCacheTexels(int64_t tileTexCount, int64_t tileTexResolution) {
  return (tileTexCount + 1) * tileTexResolution * tileTexResolution;
}
// Why a cache of that shape is refused.
inline std::string TileCacheRefusal(int64_t tileTexCount, int64_t tileTexResolution) {
  return "a tile texture cache of " + std::to_string(tileTexCount + 1) + " slices of " +
         std::to_string(tileTexResolution) + " x " + std::to_string(tileTexResolution) +
         " texels is " + std::to_string(TileCacheTexels(tileTexCount, tileTexResolution)) +
         " texels, above its budget of " + std::to_string(kMaxTileCacheTexels);
}

struct TileSettings {
  TerrainUpdateType UpdateSourceType = TerrainUpdateType::MainRolePosition;
  int tileTexCount = 9;          // tile texture slots (the pool's capacity)
  int tileTexResolution = 512;   // texels per side of each tile texture
  float lodSwitchDistance = 20;  // from here on a tile draws its lower-detail mesh
  bool bShadowCaster = false;    // tiles take part in light views
  uint32_t layer = 0;            // read as a layer number: bit (layer & 31) of the view's mask
  bool visible = true;
};
