#pragma once
// Components that put meshes on screen.
//
// A `Renderer` draws one mesh with its shared materials (material i draws
// sub-mesh i; extra materials draw the last sub-mesh again). Cameras draw the
// enabled renderers on active objects whose layer is in their culling mask
// and whose world bounds meet their view. Lightmapped renderers
// (lightmapIndex into the engine's lightmap table) draw with LIGHTMAP_ON.
#include <vector>

#include "engine/core/component.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class Camera;

enum class ShadowCastingMode { Off, On, TwoSided, ShadowsOnly };
// Where a static object takes its indirect light from.
enum class ReceiveGI { Lightmaps = 1, LightProbes = 2 };

class Renderer : public Component {
 public:
  ~Renderer() override;

  std::vector<MaterialPtr> sharedMaterials;
  MaterialPtr sharedMaterial() const {
    return sharedMaterials.empty() ? nullptr : sharedMaterials[0];
  }
  void setSharedMaterial(MaterialPtr m) { sharedMaterials = {std::move(m)}; }

  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  bool receiveShadows = true;
  int lightmapIndex = -1;  // -1: not lightmapped
  Vector4 lightmapScaleOffset{1, 1, 0, 0};

  // The mesh to draw for `camera` (null camera: for bounds; null mesh: nothing), in this object's
  // local space unless drawsInWorldSpace().
  virtual Mesh* meshFor(const Camera* camera) = 0;
  virtual bool drawsInWorldSpace() const { return false; }
  // World-space bounds of what meshFor draws.
  Bounds bounds();

  // Enabled renderers, in enable order.
  static const std::vector<Renderer*>& all();

 protected:
  void onEnable() override;
  void onDisable() override;
};

class MeshFilter : public Component {
 public:
  MeshPtr sharedMesh;
};

// Draws the mesh of the MeshFilter on its object.
class MeshRenderer : public Renderer {
 public:
  Mesh* meshFor(const Camera*) override;
};

}  // namespace engine
