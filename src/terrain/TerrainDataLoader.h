#pragma once
// Puts a baked terrain data set (docs/terrain.md) on a TerrainRuntimeRenderer:
// its placement, tile and grass settings, meshes, textures, the lightmap
// entry and the materials, made from shaders found by name.
//
// A set that is damaged, or names a shader this program does not know, is
// refused with one line saying why, and the renderer is left as it was.
// The per-layer grass settings are kept aside: `InitRenderer` empties
// `layer_detailSetting`, so they are put back with `ApplyLayerSettings`
// after it has run.
#include <string>
#include <vector>

#include "engine/render/light.h"
#include "engine/render/material.h"
#include "terrain/DetailPerLayerSettings.h"
#include "terrain/TerrainBakeData.h"

class TerrainRuntimeRenderer;

class TerrainDataLoader {
 public:
  struct Result {
    uint32_t seed = 0;
    std::vector<DetailPerLayerSettings> layerSettings;  // one per layer
    int lightmapEntry = -1;                             // where the entry went in the table
    std::vector<engine::TexturePtr> textures;           // by index in the set
    std::vector<engine::MaterialPtr> materials;
  };

  // Reads and applies the file at `path`; false with `error` set when it is refused.
  static bool LoadFile(const std::string& path, TerrainRuntimeRenderer& renderer, Result& out,
                       std::string& error);
  // Applies a data set already read. The lightmap entry is stored in the current
  // engine's lightmap table at the baked lightmap index (the table grows as needed).
  static bool Apply(const TerrainBakeData& data, TerrainRuntimeRenderer& renderer, Result& out,
                    std::string& error);
  // Fills `binDetailSettings.layer_detailSetting` with the baked layer settings.
  static void ApplyLayerSettings(const Result& loaded, TerrainRuntimeRenderer& renderer);
};
