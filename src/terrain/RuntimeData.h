#pragma once
// The run-time state of a terrain renderer: the tile texture caches and their slot pool.
#include <glm/glm.hpp>
#include <limits>
#include <memory>

#include "engine/render/texture.h"
#include "terrain/TerrainDetailBatcher.h"
#include "terrain/TerrainTileBatcher.h"
#include "terrain/TerrainTilePool.h"
#include "terrain/TileSettings.h"

struct RuntimeData {
  explicit RuntimeData(const TileSettings& settings) : inuseTilePool(settings.tileTexCount) {}

  engine::RenderTexturePtr tileAlbedos;  // slice 0: the whole terrain; slice s + 1: node s
  engine::RenderTexturePtr tileNormals;  // normal, smoothness, metallic; same shape
  bool globalTexCreated = false;
  // No tile yet: the first focus position, wherever it is, requests its tiles.
  static constexpr int kNoTile = std::numeric_limits<int>::min();
  glm::ivec2 centerTileIndex{kNoTile, kNoTile};
  TerrainTilePool inuseTilePool;
  std::unique_ptr<TerrainTileBatcher> tileBatcher;      // made when tiles are drawn
  std::unique_ptr<TerrainDetailBatcher> detailBatcher;  // made when grass is drawn

  // Both caches: a 2D array of tileTexCount + 1 slices of tileTexResolution
  // texels square, 8-bit RGBA (linear), no depth, one sample, no mips.
  static engine::RenderTextureDescriptor TileArrayDescriptor(const TileSettings& settings) {
    engine::RenderTextureDescriptor d;
    d.width = settings.tileTexResolution;
    d.height = settings.tileTexResolution;
    d.depthBufferBits = 0;
    d.format = static_cast<int>(engine::RenderTextureFormat::RGBA8);
    d.msaaSamples = 1;
    d.dimension = engine::TextureDimension::Tex2DArray;
    d.volumeDepth = settings.tileTexCount + 1;
    return d;
  }
};
