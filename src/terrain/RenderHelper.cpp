/*
 * Builds one oversized triangle and draws it twice per request, to fill a slice of the albedo
 * cache and the same slice of the normal cache. The mesh is made on first use and kept in statics
 * with the conventions it was built for, so later draws share it until it is destroyed or those
 * conventions change.
 */
#include "terrain/RenderHelper.h"

#include "engine/render/device.h"
#include "terrain/TerrainRuntimeRenderer.h"

std::array<RenderHelper::TriangleVertex, 3> RenderHelper::FullscreenTriangleVertices(
    bool usesReversedZBuffer, bool uvStartsAtTop) {
  const float z0 = usesReversedZBuffer ? 1.0f : -1.0f;
  auto v = [&](float a) { return uvStartsAtTop ? 1 - a : a; };
  // The UVs extend as far as the corners do, so the visible part gets 0 to 1: u is 0 at x = -1 and
  // 2 at x = 3, hence 1 at x = 1. With uvStartsAtTop, v falls from 1 at y = -1 to -1 at y = 3,
  // hence 0 at y = 1.
  return {{{{-1, -1, z0}, {0, v(0)}}, {{3, -1, z0}, {2, v(0)}}, {{-1, 3, z0}, {0, v(2)}}}};
}

engine::MeshPtr RenderHelper::fullscreenMesh_SingleTriangle() {
  const engine::GpuInfo& gpu = engine::gpuInfo();
  // A test may change the platform's conventions; a real device never does.
  if (s_FullscreenMesh_SingleTri && !s_FullscreenMesh_SingleTri->destroyed() &&
      s_BuiltReversedZ == gpu.usesReversedZBuffer && s_BuiltUvStartsAtTop == gpu.uvStartsAtTop)
    return s_FullscreenMesh_SingleTri;
  std::vector<engine::Vector3> positions;
  std::vector<engine::Vector2> uvs;
  for (const TriangleVertex& t :
       FullscreenTriangleVertices(gpu.usesReversedZBuffer, gpu.uvStartsAtTop)) {
    positions.push_back({t.position.x, t.position.y, t.position.z});
    uvs.push_back({t.uv.x, t.uv.y});
  }
  auto mesh = engine::Mesh::create();
  mesh->name = "Fullscreen Single Triangle";
  mesh->setVertices(std::move(positions));
  mesh->setUVs(std::move(uvs));
  mesh->setTriangles({0, 1, 2}, 0);
  mesh->upload(true);
  // The mesh and its two flags change together, as the reuse test above reads them as one record.
  s_FullscreenMesh_SingleTri = mesh;
  s_BuiltReversedZ = gpu.usesReversedZBuffer;
  s_BuiltUvStartsAtTop = gpu.uvStartsAtTop;
  return mesh;
}

void RenderHelper::RenderTileTex(engine::CommandBuffer& cmd, const TerrainRuntimeRenderer& renderer,
                                 glm::vec4 UV_ST, int arrayIndex) {
  const RuntimeData* rt = renderer.rtData.get();
  if (!rt || !rt->tileAlbedos || !rt->tileNormals) return;
  const engine::MeshPtr triangle = fullscreenMesh_SingleTriangle();
  const engine::MaterialPtr& material = renderer.bindTilesInfo.TileTexGenMat;
  cmd.setGlobalVector(s_TileRangeST, {UV_ST.x, UV_ST.y, UV_ST.z, UV_ST.w});
  cmd.setRenderTarget(rt->tileAlbedos, 0, arrayIndex, engine::LoadAction::Load);
  cmd.drawMesh(triangle, engine::Matrix4x4::identity(), material, 0, 0);
  cmd.setRenderTarget(rt->tileNormals, 0, arrayIndex, engine::LoadAction::Load);
  cmd.drawMesh(triangle, engine::Matrix4x4::identity(), material, 0, 1);
}
