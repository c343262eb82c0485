#pragma once
// Draws for the tile texture cache: one full-screen triangle per texture,
// rendered with the tile-generation material over a UV range of the terrain.
#include <array>
#include <glm/glm.hpp>

#include "engine/render/command_buffer.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"

class TerrainRuntimeRenderer;

class RenderHelper {
 public:
  struct TriangleVertex {
    glm::vec3 position;
    glm::vec2 uv;
  };
  // Clip-space corners (-1, -1), (3, -1), (-1, 3) at the far depth of the
  // platform's clip range, with UVs that put v = 0 on the platform's first
  // texture row: the triangle covers the screen and its UVs run 0…1 over it.
  static std::array<TriangleVertex, 3> FullscreenTriangleVertices(bool usesReversedZBuffer,
                                                                  bool uvStartsAtTop);
  // "Fullscreen Single Triangle", shared by every render and no longer
  // readable; made again once its engine has released it.
  static engine::MeshPtr fullscreenMesh_SingleTriangle();

  // "_TexRange_ST" to `UV_ST`, then slice `arrayIndex` of the renderer's
  // albedo cache drawn with pass 0 of `TileTexGenMat` and the same slice of
  // its normal cache with pass 1, neither cleared. Nothing without both
  // caches.
  static void RenderTileTex(engine::CommandBuffer& cmd, const TerrainRuntimeRenderer& renderer,
                            glm::vec4 UV_ST, int arrayIndex);

  inline static const int s_TileRangeST = engine::Shader::propertyToID("_TexRange_ST");

 private:
  inline static engine::MeshPtr s_FullscreenMesh_SingleTri;
  inline static bool s_BuiltReversedZ = false, s_BuiltUvStartsAtTop = false;
};
