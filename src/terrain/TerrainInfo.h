#pragma once
// Placement and lightmap data of one baked terrain.
#include <glm/glm.hpp>

struct TerrainInfo {
  glm::vec2 StartPos{0, 0};                   // world x and z of the minimum corner
  glm::vec2 TerrainSize{0, 0};                // world extent along x and z
  int tileSize = 0;                           // tiles per side n; tile (x, y) has index x + y * n
  int lightmapIndexOffset = 0;                // filled at start from the component's mesh renderer
  int lightmapIndex = 0;                      // baked, relative to lightmapIndexOffset
  glm::vec4 lightmapScaleOffset{0, 0, 0, 0};  // uv scale (x, y) and offset (z, w)
};
