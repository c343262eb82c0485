#pragma once
// Hand-made tiled terrains for the benches and tests: tile quads with the
// terrain's UVs, the tile materials with the UV probe that makes the tile
// textures, and a white lightmap so that lit tiles show their albedo.
#include <array>

#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "terrain/TilesInfo.h"

namespace player {

// A two-triangle quad over x0 … x1, z0 … z1, facing up, with the UVs of a terrain `span` units
// wide; `heights` of its corners (x0, z0), (x1, z0), (x1, z1), (x0, z1).
inline engine::MeshPtr terrainQuad(float x0, float z0, float x1, float z1, float span,
                                   std::array<float, 4> heights = {}) {
  auto m = engine::Mesh::create();
  m->setVertices(
      {{x0, heights[0], z0}, {x1, heights[1], z0}, {x1, heights[2], z1}, {x0, heights[3], z1}});
  m->setUVs({{x0 / span, z0 / span},
             {x1 / span, z0 / span},
             {x1 / span, z1 / span},
             {x0 / span, z1 / span}});
  m->setTriangles({0, 1, 2, 0, 2, 3}, 0);
  return m;
}

// The tiles of an n x n terrain are drawn with "Terrain/Tile" and get their textures from
// "Hidden/Terrain/TileUVProbe". Needs the terrain shaders registered.
inline void useProbeTileMaterials(TilesInfo& tiles, int tilesPerSide) {
  tiles.TileRenderMat = engine::Material::create(engine::Shader::find("Terrain/Tile"));
  tiles.TileRenderMat->setFloat("_TileCount", float(tilesPerSide));
  tiles.TileTexGenMat =
      engine::Material::create(engine::Shader::find("Hidden/Terrain/TileUVProbe"));
}

// A white lightmap as entry 0.
inline void useWhiteLightmap() {
  engine::LightmapData entry;
  entry.lightmapColor = engine::Texture2D::solid({255, 255, 255, 255});
  engine::LightmapSettings::lightmaps() = {entry};
}

}  // namespace player
