/*
 * Compares the signed distance of the box's centre from each plane with the box's reach along that
 * plane's normal.
 */
#include "terrain/CullingHelper.h"

#include <cmath>

bool CullingHelper::CalcIntersection(std::span<const glm::vec4> cullingPlanes, int offset,
                                     int count, const engine::Bounds& bound) {
  const glm::vec3 c(bound.center.x, bound.center.y, bound.center.z);
  const glm::vec3 e(bound.extents.x, bound.extents.y, bound.extents.z);
  for (int i = offset; i < offset + count; ++i) {
    if (i < 0 || i >= static_cast<int>(cullingPlanes.size())) break;
    const glm::vec4& p = cullingPlanes[i];
    float d = p.x * c.x + p.y * c.y + p.z * c.z + p.w;
    // With normal (1, 0, 0) and extents.x 2 the reach is 2: a centre at distance -3 is outside,
    // one at -2 still touches.
    float r = std::abs(p.x) * e.x + std::abs(p.y) * e.y + std::abs(p.z) * e.z;
    if (d <= 0 && d < -r) return false;
  }
  return true;
}
