#pragma once
// Lines as camera-facing strips (core GL has no wide lines): for every camera
// the points become a strip `width` wide (startWidth to endWidth along the
// line) turned towards that camera. Points are in world space, or in the
// object's local space when useWorldSpace is off; `loop` joins the last
// point to the first. Fewer than two points draw nothing.
#include <vector>

#include "engine/render/renderer.h"

namespace engine {

class LineRenderer : public Renderer {
 public:
  bool useWorldSpace = true;
  bool loop = false;
  float startWidth = 0.1f;
  float endWidth = 0.1f;

  void setPositions(std::vector<Vector3> points) { points_ = std::move(points); }
  const std::vector<Vector3>& positions() const { return points_; }
  int positionCount() const { return static_cast<int>(points_.size()); }
  void setPosition(int index, Vector3 p);

  Mesh* meshFor(const Camera* camera) override;
  bool drawsInWorldSpace() const override { return useWorldSpace; }

 private:
  std::vector<Vector3> points_;
  MeshPtr mesh_;
};

}  // namespace engine
