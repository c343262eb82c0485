#pragma once
// One view of the batch interface's culling pass as plain data, for driving a
// batcher's culling callback by hand: the planes, the splits that index them,
// where the view looks from, its kind and its layer mask.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/core/glm_bridge.h"
#include "engine/core/math.h"
#include "engine/render/batch_types.h"

namespace player {

struct CullingView {
  engine::BatchCullingViewType type = engine::BatchCullingViewType::Camera;
  glm::vec3 eye{0, 0, 0};
  uint32_t mask = 0xFFFFFFFFu;
  std::vector<glm::vec4> planes;
  std::vector<engine::CullingSplit> splits;

  // The six planes of `viewProjection`, as the next split.
  void addSplit(const glm::mat4& viewProjection) {
    const engine::Frustum f = engine::Frustum::fromMatrix(engine::fromGlm(viewProjection));
    splits.push_back({int(planes.size()), 6, int(splits.size())});
    for (const engine::Plane& p : f.planes)
      planes.push_back({p.normal.x, p.normal.y, p.normal.z, p.distance});
  }
  // Points into the view: valid while it lives unchanged.
  engine::CullingContext context() const {
    engine::CullingContext c;
    c.viewType = type;
    c.cullingPlanes = planes;
    c.cullingSplits = splits;
    c.lodParameters.cameraPosition = eye;
    c.cullingLayerMask = mask;
    return c;
  }
};

}  // namespace player
