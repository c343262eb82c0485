/*
 * Turns a list of points into a flat band of triangles, rebuilt for the camera at hand. meshFor()
 * reuses one mesh that the renderer owns, so a call for another camera replaces the band; a call
 * without a camera updates the bounds alone.
 */
#include "engine/render/line_renderer.h"

#include <algorithm>

#include "engine/core/camera.h"
#include "engine/core/transform.h"

namespace engine {

void LineRenderer::setPosition(int index, Vector3 p) {
  if (index >= 0 && index < positionCount()) points_[index] = p;
}

Mesh* LineRenderer::meshFor(const Camera* camera) {
  std::vector<Vector3> pts = points_;
  if (pts.size() < 2) return nullptr;
  if (loop) pts.push_back(pts.front());
  if (!mesh_) mesh_ = Mesh::create();
  size_t n = pts.size();
  if (!camera) {
    // Bounds only: the points grown by the widest half width in every direction.
    Bounds b{pts[0], {}};
    for (auto& p : pts) b.encapsulate(p);
    float half = std::max(startWidth, endWidth) * 0.5f;
    b.extents = b.extents + Vector3{half, half, half};
    mesh_->setBounds(b);
    return mesh_.get();
  }
  // The eye in the points' space, so the strip faces the camera there.
  Vector3 eye = camera->position();
  if (!useWorldSpace) eye = transform()->inverseTransformPoint(eye);
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;
  for (size_t i = 0; i < n; ++i) {
    // An end point has one neighbour, so the point itself stands in for the missing one.
    Vector3 prev = pts[i > 0 ? i - 1 : i], next = pts[i + 1 < n ? i + 1 : i];
    Vector3 tangent = (next - prev).normalized();
    Vector3 side = tangent.cross(eye - pts[i]).normalized();
    float t = n > 1 ? static_cast<float>(i) / (n - 1) : 0;
    // From width 0.2 to 0.4 over three points, the middle one has t 0.5, width 0.3 and half 0.15.
    float half = (startWidth + (endWidth - startWidth) * t) * 0.5f;
    vertices.push_back(pts[i] - side * half);
    vertices.push_back(pts[i] + side * half);
    if (i + 1 < n) {
      // Point i owns vertices 2i and 2i + 1; for i = 1 the triangles are 2, 4, 3 and 3, 4, 5.
      auto k = static_cast<uint32_t>(2 * i);
      for (uint32_t v : {k, k + 2, k + 1, k + 1, k + 2, k + 3}) indices.push_back(v);
    }
  }
  mesh_->setVertices(std::move(vertices));
  mesh_->setNormals(std::vector<Vector3>(2 * n, (eye - pts[0]).normalized()));
  mesh_->setTriangles(std::move(indices));
  return mesh_.get();
}

}  // namespace engine
