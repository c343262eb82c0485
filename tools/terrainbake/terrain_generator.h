#pragma once
// Makes a terrain data set from a seed: fractal heights, tile meshes at two
// levels of detail, the height/colour texture the tile textures are rendered
// from, a lightmap with the sun's shadows, and two grass layers scattered per
// patch by height and slope. The same options give the same set, bit for bit.
#include <cstdint>
#include <functional>

#include "terrain/TerrainBakeData.h"

namespace terrainbake {

// Tile texture slots of every baked set (the renderer's default).
constexpr int kTileTexSlots = 9;

struct GeneratorOptions {
  uint32_t seed = 1;
  int tiles = 8;            // per side
  float tileMetres = 32;    // world size of one tile
  float heightMetres = 40;  // highest point
  int mapSize = 256;        // height/colour texture, texels per side
  int lightmapSize = 128;   // texels per side
  int tileTexResolution = 256;
  int patchesPerTile = 2;  // grass patches per tile side
  float grassDensity = 1;  // scales the candidates of both grass layers
  // Called after each of the StepCount steps of Generate: the two textures, every tile mesh
  // at both levels of detail and the two grass layers.
  std::function<void()> onStep;
};

int StepCount(const GeneratorOptions& options);
TerrainBakeData Generate(const GeneratorOptions& options);

}  // namespace terrainbake
