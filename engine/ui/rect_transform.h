#pragma once
// Rectangle transforms of the UI toolkit.
//
// A rectangle sits in its parent's rectangle by its anchors (fractions of the
// parent's rectangle, min and max), its pivot (a fraction of its own
// rectangle) and its anchored position (the pivot's offset from the anchor
// reference point, the point of the anchor box picked by the pivot). Its size
// is the anchor box's size plus sizeDelta. The local position of the
// transform stays the single source of truth: the anchored position is read
// and written through it, so both views always agree. Like the engine this
// toolkit stands in for, changing anchors or pivot keeps the anchored
// position and size delta.
#include <vector>

#include "engine/core/math.h"
#include "engine/core/transform.h"

namespace engine::ui {

using Bounds = engine::Bounds;

class RectTransform : public Transform {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  Vector2 anchorMin() const { return anchorMin_; }
  Vector2 anchorMax() const { return anchorMax_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  void setAnchorMin(Vector2 v);
  void setAnchorMax(Vector2 v);
  void setAnchors(Vector2 min, Vector2 max);
  void setPivot(Vector2 v);
  void setSizeDelta(Vector2 v) { sizeDelta_ = v; }

  Vector2 anchoredPosition() const;
  void setAnchoredPosition(Vector2 p);
  Vector3 anchoredPosition3D() const;
  void setAnchoredPosition3D(Vector3 p);

  // The rectangle in this transform's local space (its origin is the pivot).
  Rect rect() const;
  // The same inside a parent whose rectangle is `parent` (empty when the parent is none).
  Rect rectWithin(const Rect& parent) const;
  // Sets the size along one axis, keeping the anchors.
  void setSizeWithCurrentAnchors(Axis axis, float size);

  // Corners in local and world space: bottom-left, top-left, top-right, bottom-right.
  void getLocalCorners(Vector3 out[4]) const;
  void getWorldCorners(Vector3 out[4]) const;

 private:
  Rect parentRect() const;
  Vector2 anchorReference() const;

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100, 100};
};

// Conversions between screen points and rectangles. Screen space has its
// origin at the bottom-left corner, y up; canvases render in screen-space
// overlay, so a screen point is a world point on the plane z = 0 seen along +z.
namespace rect_util {

// The point of `rect`'s plane under the screen point, in rect's local space.
// False when the plane is seen edge-on.
bool screenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint,
                                        Vector2& localPoint);
bool rectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint);
Vector2 worldToScreenPoint(Vector3 world);
// The screen point over the centre of `rect`.
Vector2 screenCenter(const RectTransform* rect);
// Bounds of `child`'s rectangle and every rectangle below it, in `root`'s local space.
Bounds calculateRelativeRectTransformBounds(const Transform* root, const Transform* child);

}  // namespace rect_util

}  // namespace engine::ui
