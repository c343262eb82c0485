/*
 * Draws an image as a frame around a rectangular hole and lets touches through inside the target.
 * The stored bounds shape the drawn hole while the target reference decides the touch hole, so
 * UpdateTargetBounds sets both and Dispose clears both.
 */
#include "ui/HollowOutImage.h"

namespace {

// Vector equality of the platform: squared distance below this counts as equal.
constexpr float kVectorEpsilonSq = 9.99999944e-11f;

bool isZero(engine::Vector3 v) {
  return v.dot(v) < kVectorEpsilonSq;
}

}  // namespace

void HollowOutImage::UpdateTargetBounds(engine::Transform* target) {
  if (!target) return;
  engine::ui::Bounds b =
      engine::ui::rect_util::calculateRelativeRectTransformBounds(transform(), target);
  _targetBoundsMin = b.min();
  _targetBoundsMax = b.max();
  // The cast gives null for a target without a UI rectangle, and the touch test then accepts every
  // point.
  _target = dynamic_cast<engine::ui::RectTransform*>(target);
  // The drawn hole follows at once, so it always matches the touch hole.
  setVerticesDirty();
}

void HollowOutImage::Dispose() {
  _target.reset();
  _targetBoundsMin = {};
  _targetBoundsMax = {};
  setVerticesDirty();
}

bool HollowOutImage::isRaycastLocationValid(engine::Vector2 screenPoint) {
  auto* target = _target.get();
  if (!target) return true;
  return !engine::ui::rect_util::rectangleContainsScreenPoint(target, screenPoint);
}

void HollowOutImage::onPopulateMesh(engine::ui::VertexHelper& vh) {
  // Zero bounds stand for no hole, the state before a target is set and after Dispose.
  if (isZero(_targetBoundsMin) && isZero(_targetBoundsMax)) {
    Image::onPopulateMesh(vh);
    return;
  }
  vh.clear();
  auto* rt = rectTransform();
  if (!rt) return;
  engine::Vector2 pivot = rt->pivot();
  engine::Rect r = rt->rect();
  float w = r.width, h = r.height;
  const engine::Vector3 mn = _targetBoundsMin, mx = _targetBoundsMax;
  // Points are relative to the pivot: 0 to 3 are the outer corners and 4 to 7 the hole's, both
  // clockwise from top left. With a centred pivot and a 200 x 100 rectangle, corner 0 is (-100,
  // 50) and corner 2 is (100, -50).
  const engine::Vector2 corners[8] = {
      {-pivot.x * w, (1 - pivot.y) * h},
      {(1 - pivot.x) * w, (1 - pivot.y) * h},
      {(1 - pivot.x) * w, -pivot.y * h},
      {-pivot.x * w, -pivot.y * h},
      {mn.x, mx.y},
      {mx.x, mx.y},
      {mx.x, mn.y},
      {mn.x, mn.y},
  };
  engine::ui::UIVertex v;
  v.color = engine::ui::Color32::from(color());
  for (auto& c : corners) {
    v.position = {c.x, c.y, 0};
    vh.addVert(v);
  }
  // Two triangles per side of the frame: top, right, bottom, left.
  static const int kTriangles[8][3] = {{4, 0, 1}, {4, 1, 5}, {5, 1, 2}, {5, 2, 6},
                                       {6, 2, 3}, {6, 3, 7}, {7, 3, 0}, {7, 0, 4}};
  for (auto& t : kTriangles) vh.addTriangle(t[0], t[1], t[2]);
}
