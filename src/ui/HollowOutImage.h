#pragma once
// An image over its whole rectangle except a rectangular hole around a
// target element: a frame of eight triangles around the hole, and touches
// inside the target pass through to what lies below, while touches on the
// frame stop here. Typical use: a dimmed overlay that leaves one button
// visible and clickable.
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

class HollowOutImage : public engine::ui::Image {
 public:
  engine::Vector3 _targetBoundsMin{};
  engine::Vector3 _targetBoundsMax{};
  engine::Ref<engine::ui::RectTransform> _target;

  // Cuts the hole around `target` and every rectangle below it. A target
  // without a UI rectangle draws its hole but lets no touch through.
  void UpdateTargetBounds(engine::Transform* target);
  // Closes the hole: the image draws and takes touches whole again.
  void Dispose();

  // A hit everywhere but inside the target; everywhere when there is none.
  bool isRaycastLocationValid(engine::Vector2 screenPoint) override;

 protected:
  void onPopulateMesh(engine::ui::VertexHelper& vh) override;
};
