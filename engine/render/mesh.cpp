/*
 * Builds triangle meshes in CPU arrays and packs them into one interleaved vertex buffer and one
 * index buffer for drawing. Setters for the arrays replace the old contents and raise dirty_;
 * draw() and bindForDraw() then upload before they use the GPU copy. upload() records in ranges_
 * where each sub-mesh lies in the shared index buffer, and the draw calls go by ranges_, not by
 * the CPU lists. After destroy(), uploading and drawing do nothing.
 */
#include "engine/render/mesh.h"

#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

namespace engine {

namespace {

constexpr int kFloatsPerVertex = 14;  // position 3, normal 3, uv 2, colour 4, uv2 2

// One face of four vertices with normal n; u x v = n gives the winding.
void addFace(std::vector<Vector3>& p, std::vector<Vector3>& n, std::vector<Vector2>& uv,
             std::vector<uint32_t>& idx, Vector3 c, Vector3 normal, Vector3 u, float half) {
  Vector3 v = normal.cross(u);
  // Indices count from the vertices already present: the second face has base 4 and adds 4, 5, 6,
  // 4, 6, 7.
  auto base = static_cast<uint32_t>(p.size());
  Vector3 corners[4] = {c - u * half - v * half, c - u * half + v * half, c + u * half + v * half,
                        c + u * half - v * half};
  Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    p.push_back(corners[i]);
    n.push_back(normal);
    uv.push_back(uvs[i]);
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
}

// Each pair holds a face normal and its u direction, and the face centre lies half a size along
// the normal. Faces share no vertices, so each keeps a flat normal and its own 0 to 1 uv square:
// six faces give 24 vertices and 36 indices.
MeshPtr build(const std::vector<std::pair<Vector3, Vector3>>& faces, float size) {
  std::vector<Vector3> p, n;
  std::vector<Vector2> uv;
  std::vector<uint32_t> idx;
  float half = size * 0.5f;
  for (auto& [normal, u] : faces) addFace(p, n, uv, idx, normal * half, normal, u, half);
  auto m = Mesh::create();
  m->setVertices(std::move(p));
  m->setNormals(std::move(n));
  m->setUVs(std::move(uv));
  m->setTriangles(std::move(idx));
  return m;
}

}  // namespace

Mesh::Mesh() : GpuResource(GpuKind::Mesh) {
  track();
}

Mesh::~Mesh() = default;

MeshPtr Mesh::cube(float size) {
  return build({{{1, 0, 0}, {0, 0, 1}},
                {{-1, 0, 0}, {0, 0, -1}},
                {{0, 1, 0}, {0, 0, 1}},
                {{0, -1, 0}, {0, 0, -1}},
                {{0, 0, 1}, {-1, 0, 0}},
                {{0, 0, -1}, {1, 0, 0}}},
               size);
}

// build() places the face at z = -size / 2, so z is flattened to 0 here, and setVertices()
// recomputes the bounds to match. For size 1 the corner with uv (0, 0) ends at (-0.5, 0.5, 0).
MeshPtr Mesh::quad(float size) {
  auto m = build({{{0, 0, -1}, {1, 0, 0}}}, size);
  m->setVertices([&] {
    auto v = m->vertices();
    for (auto& p : v) p.z = 0;
    return v;
  }());
  return m;
}

MeshPtr Mesh::plane(float size) {
  auto m = build({{{0, 1, 0}, {0, 0, 1}}}, size);
  auto v = m->vertices();
  for (auto& p : v) p.y = 0;
  m->setVertices(std::move(v));
  return m;
}

void Mesh::setVertices(std::vector<Vector3> v) {
  vertices_ = std::move(v);
  recalculateBounds();
  dirty_ = true;
}
void Mesh::setNormals(std::vector<Vector3> v) {
  normals_ = std::move(v);
  dirty_ = true;
}
void Mesh::setUVs(std::vector<Vector2> v) {
  uv_ = std::move(v);
  dirty_ = true;
}
void Mesh::setUV2s(std::vector<Vector2> v) {
  uv2_ = std::move(v);
  dirty_ = true;
}
void Mesh::setColors(std::vector<Color> v) {
  colors_ = std::move(v);
  dirty_ = true;
}

// A negative index is ignored and a high one grows the table. Setting sub-mesh 2 of an empty mesh
// leaves 0 and 1 empty, and draw() refuses those because their count is 0.
void Mesh::setTriangles(std::vector<uint32_t> indices, int subMesh) {
  if (subMesh < 0) return;
  if (subMesh >= subMeshCount()) subMeshes_.resize(subMesh + 1);
  subMeshes_[subMesh] = std::move(indices);
  dirty_ = true;
}

const std::vector<uint32_t>& Mesh::triangles(int subMesh) const {
  static const std::vector<uint32_t> none;
  return subMesh >= 0 && subMesh < subMeshCount() ? subMeshes_[subMesh] : none;
}

void Mesh::recalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = {};
    return;
  }
  // Starting from the first vertex keeps the box from covering a point that lies outside the mesh.
  bounds_ = {vertices_[0], {}};
  for (auto& p : vertices_) bounds_.encapsulate(p);
}

void Mesh::upload(bool markNoLongerReadable) {
  if (destroyed_) return;
  // upload(true) emptied the arrays, so packing them again would replace the GPU data with
  // nothing.
  if (!readable_) {
    Log::error("Mesh::upload: the mesh is no longer readable");
    return;
  }
  RenderDevice::get();
  std::vector<float> data;
  data.reserve(vertices_.size() * kFloatsPerVertex);
  for (size_t i = 0; i < vertices_.size(); ++i) {
    Vector3 p = vertices_[i];
    // Arrays shorter than the vertex list are filled in per vertex; uv2 falls back to uv.
    Vector3 n = i < normals_.size() ? normals_[i] : Vector3{0, 1, 0};
    Vector2 t = i < uv_.size() ? uv_[i] : Vector2{};
    Color c = i < colors_.size() ? colors_[i] : Color{};
    Vector2 t2 = i < uv2_.size() ? uv2_[i] : t;
    data.insert(data.end(),
                {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y, c.r, c.g, c.b, c.a, t2.x, t2.y});
  }
  std::vector<uint32_t> indices;
  ranges_.clear();
  for (auto& sm : subMeshes_) {
    // Lists of 36 and 6 indices give the ranges {0, 36} and {36, 6}.
    ranges_.push_back({static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(sm.size())});
    indices.insert(indices.end(), sm.begin(), sm.end());
  }
  if (!vao_) {
    vao_.create();
    vbo_.create();
    ibo_.create();
  }
  glNamedBufferData(vbo_.id(), data.size() * sizeof(float), data.data(), GL_STATIC_DRAW);
  glNamedBufferData(ibo_.id(), indices.size() * sizeof(uint32_t), indices.data(), GL_STATIC_DRAW);
  glVertexArrayVertexBuffer(vao_.id(), 0, vbo_.id(), 0, kFloatsPerVertex * sizeof(float));
  glVertexArrayElementBuffer(vao_.id(), ibo_.id());
  // These sizes must follow the packing order above and add up to kFloatsPerVertex. The byte
  // offsets come out as 0, 12, 24, 32 and 48 in a stride of 56.
  const int sizes[] = {3, 3, 2, 4, 2};
  int offset = 0;
  for (int a = 0; a < 5; ++a) {
    glEnableVertexArrayAttrib(vao_.id(), a);
    glVertexArrayAttribFormat(vao_.id(), a, sizes[a], GL_FLOAT, GL_FALSE, offset * sizeof(float));
    glVertexArrayAttribBinding(vao_.id(), a, 0);
    offset += sizes[a];
  }
  dirty_ = false;
  if (markNoLongerReadable) {
    // bounds_ and ranges_ are kept, so culling and drawing still have what they need.
    readable_ = false;
    vertices_ = {};
    normals_ = {};
    uv_ = uv2_ = {};
    colors_ = {};
    subMeshes_ = {};
  }
}

bool Mesh::draw(int subMesh) {
  if (destroyed_) return false;
  if (dirty_ && readable_) upload();
  if (subMesh < 0 || subMesh >= static_cast<int>(ranges_.size()) || ranges_[subMesh].second == 0)
    return false;
  glBindVertexArray(vao_.id());
  // The last argument is a byte offset: first index 36 becomes 144.
  glDrawElements(GL_TRIANGLES, ranges_[subMesh].second, GL_UNSIGNED_INT,
                 reinterpret_cast<void*>(uintptr_t(ranges_[subMesh].first) * sizeof(uint32_t)));
  return true;
}

// firstIndex counts indices, not bytes. Both outputs are written only when the result is true, and
// the vertex array stays bound for the caller.
bool Mesh::bindForDraw(int subMesh, uint32_t& firstIndex, uint32_t& indexCount) {
  if (destroyed_) return false;
  if (dirty_ && readable_) upload();
  if (subMesh < 0 || subMesh >= static_cast<int>(ranges_.size()) || ranges_[subMesh].second == 0)
    return false;
  glBindVertexArray(vao_.id());
  firstIndex = ranges_[subMesh].first;
  indexCount = ranges_[subMesh].second;
  return true;
}

// destroyed_ is never cleared again, so the handle cannot be revived by setting new data.
void Mesh::destroy() {
  destroyed_ = true;
  ibo_.reset();
  vbo_.reset();
  vao_.reset();
  vertices_ = {};
  subMeshes_ = {};
  ranges_.clear();
  untrack();
}

}  // namespace engine
