#pragma once
// How tiles are drawn and how many tile textures are cached.
#include <cstdint>

#include "terrain/TerrainUpdateType.h"

struct TileSettings {
  TerrainUpdateType UpdateSourceType = TerrainUpdateType::MainRolePosition;
  int tileTexCount = 9;          // tile texture slots (the pool's capacity)
  int tileTexResolution = 512;   // texels per side of each tile texture
  float lodSwitchDistance = 20;  // from here on a tile draws its lower-detail mesh
  bool bShadowCaster = false;    // tiles take part in light views
  uint32_t layer = 0;            // read as a layer number: bit (layer & 31) of the view's mask
  bool visible = true;
};
