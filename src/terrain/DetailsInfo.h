#pragma once
// Baked grass: patches, per-layer meshes and materials (entries may be null), instances.
#include <glm/glm.hpp>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "terrain/TileDetailInstanceBatchInfo.h"

struct DetailsInfo {
  glm::ivec2 patchCount{0, 0};  // patch (x, y) has index x + y * patchCount.x
  glm::vec2 patchSize{0, 0};    // patches start at the terrain's StartPos
  int layerCount = 0;
  std::vector<engine::MeshPtr> layerMeshes;
  std::vector<engine::MaterialPtr> layerMaterials;
  std::vector<glm::vec4> allDetailPos;  // every instance of every layer ("_Grass_WS_Offset")
  std::vector<TileDetailInstanceBatchInfo> layer_detailInstanceInfo;
};
