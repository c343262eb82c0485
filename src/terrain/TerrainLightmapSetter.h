#pragma once
// For a terrain turned into ordinary child mesh renderers: gives them the
// source terrain's lightmap entry and UV scale-offset.
//
// On creation every active mesh renderer under the child "TerrainMeshes："
// (full-width colon) gets `lightmapIndex` and `lightmapScaleOffset`; without
// that child a warning says so and nothing is applied.
#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/renderer.h"
#include "engine/core/terrain.h"

class TerrainLightmapSetter : public engine::Component {
 public:
  engine::Ref<engine::Terrain> attatchedTR;
  int lightmapIndex = -1;
  glm::vec4 lightmapScaleOffset{1, 1, 0, 0};
  engine::ReceiveGI giReceive = engine::ReceiveGI::LightProbes;

  // "TerrainMeshes：", the child whose mesh renderers are set.
  static constexpr const char* kMeshesChild = "TerrainMeshes\xEF\xBC\x9A";

  // Editing: copies the source terrain's lightmap assignment, takes the
  // lightmaps as GI source and forgets the terrain. Nothing without one.
  void GetInfo();
  // Sets the assignment on the active mesh renderers under the child.
  void Apply();

 protected:
  void awake() override { Apply(); }
};
