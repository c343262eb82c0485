#pragma once
// Box against culling planes (normal x, y, z; distance w; inward).
#include <glm/glm.hpp>
#include <span>

#include "engine/core/math.h"

class CullingHelper {
 public:
  // False when the box lies wholly behind one of planes offset .. offset + count - 1
  // (the first such plane ends the test); true otherwise, also for count <= 0.
  static bool CalcIntersection(std::span<const glm::vec4> cullingPlanes, int offset, int count,
                               const engine::Bounds& bound);
};
