#pragma once
// Meshes: vertex arrays and sub-meshes (index lists), with their bounds.
//
// Front faces wind counter-clockwise on screen. CPU data needs no GPU; the
// mesh uploads on `upload()` or when it is first drawn after a change.
// `upload(true)` drops the CPU copy (the mesh is no longer readable).
// A mesh is a shared handle; `destroy()` frees it at once and it draws
// nothing afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/gpu_object.h"

namespace engine {

class Mesh : public GpuResource {
 public:
  Mesh();
  ~Mesh() override;
  static std::shared_ptr<Mesh> create() { return std::make_shared<Mesh>(); }
  std::string name;  // for logs and tools
  // Unit shapes centred on the origin: a cube, a quad in the x-y plane facing -z,
  // a plane in the x-z plane facing +y.
  static std::shared_ptr<Mesh> cube(float size = 1);
  static std::shared_ptr<Mesh> quad(float size = 1);
  static std::shared_ptr<Mesh> plane(float size = 1);

  void setVertices(std::vector<Vector3> v);
  void setNormals(std::vector<Vector3> v);
  void setUVs(std::vector<Vector2> v);
  void setUV2s(std::vector<Vector2> v);  // lightmap coordinates
  void setColors(std::vector<Color> v);
  void setTriangles(std::vector<uint32_t> indices, int subMesh = 0);
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<Color>& colors() const { return colors_; }
  const std::vector<uint32_t>& triangles(int subMesh = 0) const;
  int subMeshCount() const { return static_cast<int>(subMeshes_.size()); }

  // Set by recalculateBounds() (and by setVertices); settable for meshes no longer readable.
  const Bounds& bounds() const { return bounds_; }
  void setBounds(const Bounds& b) { bounds_ = b; }
  void recalculateBounds();

  void upload(bool markNoLongerReadable = false);
  bool isReadable() const { return readable_; }

  void destroy();
  bool destroyed() const { return destroyed_; }

  // Binds the vertex array and draws one sub-mesh. False when there is nothing to draw.
  bool draw(int subMesh);
  // Binds the vertex array for a draw the caller issues (instanced, indirect);
  // the sub-mesh's index range comes back. False when there is nothing to draw.
  bool bindForDraw(int subMesh, uint32_t& firstIndex, uint32_t& indexCount);

 protected:
  void releaseForEngineEnd() override { destroy(); }

 private:
  std::vector<Vector3> vertices_, normals_;
  std::vector<Vector2> uv_, uv2_;
  std::vector<Color> colors_;
  std::vector<std::vector<uint32_t>> subMeshes_;
  Bounds bounds_;
  GpuObject vao_{GpuKind::VertexArray}, vbo_{GpuKind::Buffer}, ibo_{GpuKind::Buffer};
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;  // first index, count per sub-mesh
  bool dirty_ = true;
  bool readable_ = true;
  bool destroyed_ = false;
};
using MeshPtr = std::shared_ptr<Mesh>;

}  // namespace engine
