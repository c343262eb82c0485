#pragma once
// Baked tile meshes (by tile index, world space; an entry may be null) and the tile materials.
#include <vector>

#include "engine/render/material.h"
#include "engine/render/mesh.h"

struct TilesInfo {
  std::vector<engine::MeshPtr> meshes;
  std::vector<engine::MeshPtr> meshes_lod;
  engine::MaterialPtr TileTexGenMat;  // pass 0 albedo, pass 1 normal/smoothness/metallic
  engine::MaterialPtr TileRenderMat;  // the material of every tile draw
};
