#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/game_object.h"

namespace engine::ui {

namespace {
float lerp(float a, float b, float t) {
  return a + (b - a) * t;
}
}  // namespace

// Without a rectangle as parent the result is a default Rect, on which the anchors then work.
Rect RectTransform::parentRect() const {
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
  return {};
}

// The pivot picks the point between the anchors: in a parent spanning x -100 to 100, anchors 0 and
// 0.5 with pivot 0.5 give -100 + 200 * 0.25 = -50.
Vector2 RectTransform::anchorReference() const {
  Rect pr = parentRect();
  return {pr.x + pr.width * lerp(anchorMin_.x, anchorMax_.x, pivot_.x),
          pr.y + pr.height * lerp(anchorMin_.y, anchorMax_.y, pivot_.y)};
}

Vector2 RectTransform::anchoredPosition() const {
  Vector3 lp = localPosition();
  Vector2 ref = anchorReference();
  return {lp.x - ref.x, lp.y - ref.y};
}

void RectTransform::setAnchoredPosition(Vector2 p) {
  Vector2 ref = anchorReference();
  setLocalPosition({ref.x + p.x, ref.y + p.y, localPosition().z});
}

Vector3 RectTransform::anchoredPosition3D() const {
  Vector2 a = anchoredPosition();
  return {a.x, a.y, localPosition().z};
}

// The x and y go through the anchor reference, while z is written to the local position as it is.
void RectTransform::setAnchoredPosition3D(Vector3 p) {
  setAnchoredPosition({p.x, p.y});
  Vector3 lp = localPosition();
  setLocalPosition({lp.x, lp.y, p.z});
}

void RectTransform::setAnchorMin(Vector2 v) {
  setAnchors(v, anchorMax_);
}
void RectTransform::setAnchorMax(Vector2 v) {
  setAnchors(anchorMin_, v);
}

void RectTransform::setAnchors(Vector2 min, Vector2 max) {
  // Taken while the old anchors still apply; read after the change, it would be measured from the
  // new reference and the rectangle would not follow its anchors.
  Vector2 ap = anchoredPosition();
  anchorMin_ = min;
  anchorMax_ = max;
  setAnchoredPosition(ap);
}

void RectTransform::setPivot(Vector2 v) {
  Vector2 ap = anchoredPosition();
  pivot_ = v;
  setAnchoredPosition(ap);
}

Rect RectTransform::rectWithin(const Rect& parent) const {
  float w = parent.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x;
  float h = parent.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y;
  return {-pivot_.x * w, -pivot_.y * h, w, h};
}

Rect RectTransform::rect() const {
  // A rectangle rests on its parent's, up to the first parent that is not a rectangle. Worked
  // out from the top in a loop: game code can nest rectangles deeper than the thread's stack.
  constexpr int kInline = 16;
  const RectTransform* near[kInline];
  std::vector<const RectTransform*> far;
  int count = 0;
  for (const RectTransform* t = this; t; t = dynamic_cast<const RectTransform*>(t->parent())) {
    if (count < kInline)
      near[count] = t;
    else
      far.push_back(t);
    ++count;
  }
  Rect r{};
  for (int i = count - 1; i >= 0; --i)
    r = (i < kInline ? near[i] : far[static_cast<size_t>(i - kInline)])->rectWithin(r);
  return r;
}

// Solves rect()'s size formula for the size delta: 150 wanted over a 200 wide anchor box stores
// -50. The local position is untouched, so the rectangle grows or shrinks around its pivot.
void RectTransform::setSizeWithCurrentAnchors(Axis axis, float size) {
  Rect pr = parentRect();
  if (axis == Axis::Horizontal)
    sizeDelta_.x = size - pr.width * (anchorMax_.x - anchorMin_.x);
  else
    sizeDelta_.y = size - pr.height * (anchorMax_.y - anchorMin_.y);
}

void RectTransform::getLocalCorners(Vector3 out[4]) const {
  Rect r = rect();
  out[0] = {r.x, r.y, 0};
  out[1] = {r.x, r.yMax(), 0};
  out[2] = {r.xMax(), r.yMax(), 0};
  out[3] = {r.xMax(), r.y, 0};
}

void RectTransform::getWorldCorners(Vector3 out[4]) const {
  getLocalCorners(out);
  Matrix4x4 m = localToWorldMatrix();
  for (int i = 0; i < 4; ++i) out[i] = m.multiplyPoint(out[i]);
}

namespace rect_util {

bool screenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint,
                                        Vector2& localPoint) {
  if (!rect) return false;
  // Ray from the viewer along +z through the screen point, met with the rect's plane.
  Vector3 normal = rect->forward();
  Vector3 origin{screenPoint.x, screenPoint.y, 0};
  Vector3 dir{0, 0, 1};
  float denom = normal.dot(dir);
  // The ray runs almost parallel to the plane, and dividing by so small a number would give a
  // meaningless point.
  if (std::fabs(denom) < 1e-6f) return false;
  // A negative t is accepted too, so rectangles at negative z are also hit.
  float t = normal.dot(rect->position() - origin) / denom;
  Vector3 hit = origin + dir * t;
  Vector3 local = rect->inverseTransformPoint(hit);
  localPoint = {local.x, local.y};
  return true;
}

bool rectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint) {
  Vector2 local;
  if (!screenPointToLocalPointInRectangle(rect, screenPoint, local)) return false;
  Rect r = rect->rect();
  // Edges included on all sides: a point on the border of an element hits it.
  return local.x >= r.x && local.x <= r.xMax() && local.y >= r.y && local.y <= r.yMax();
}

Vector2 worldToScreenPoint(Vector3 world) {
  return {world.x, world.y};
}

Vector2 screenCenter(const RectTransform* rect) {
  if (!rect) return {};
  Rect r = rect->rect();
  // The local origin is the pivot, so the centre has to be computed from the rectangle.
  return worldToScreenPoint(rect->transformPoint({r.x + r.width / 2, r.y + r.height / 2, 0}));
}

namespace {

// Every rectangle from `top` down, in a loop with its own stack: game code can nest rectangles
// deeper than the thread's stack. Each object's world matrix and rectangle are worked out from
// its parent's, carried down, so a deep chain costs one step per level.
void collectCornersBelow(const Transform* top, const Matrix4x4& toRoot, Vector3& mn, Vector3& mx,
                         bool& any) {
  struct Item {
    const Transform* t;
    bool hasParent;
    Matrix4x4 parentWorld;
    Rect parentRect;  // empty unless the parent is a rectangle
  };
  Item start{top, false, {}, {}};
  if (const Transform* p = top->parent()) {
    start.hasParent = true;
    start.parentWorld = p->localToWorldMatrix();
    if (auto* pr = dynamic_cast<const RectTransform*>(p)) start.parentRect = pr->rect();
  }
  std::vector<Item> pending{start};
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    const Transform* t = item.t;
    Matrix4x4 world = Matrix4x4::trs(t->localPosition(), t->localRotation(), t->localScale());
    if (item.hasParent) world = item.parentWorld * world;
    Rect own{};
    if (auto* rt = dynamic_cast<const RectTransform*>(t)) {
      Rect r = rt->rectWithin(item.parentRect);
      own = r;
      Vector3 corners[4] = {
          {r.x, r.y, 0}, {r.x, r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.y, 0}};
      for (auto& c : corners) {
        Vector3 p = toRoot.multiplyPoint(world.multiplyPoint(c));
        mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
        mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
        any = true;
      }
    }
    for (int i = t->childCount() - 1; i >= 0; --i)
      pending.push_back({t->child(i), true, world, own});
  }
}

}  // namespace

Bounds calculateRelativeRectTransformBounds(const Transform* root, const Transform* child) {
  if (!root || !child) return {};
  float inf = std::numeric_limits<float>::max();
  Vector3 mn{inf, inf, inf}, mx{-inf, -inf, -inf};
  bool any = false;
  collectCornersBelow(child, root->worldToLocalMatrix(), mn, mx, any);
  if (!any) return {};
  return {(mn + mx) * 0.5f, (mx - mn) * 0.5f};
}

}  // namespace rect_util

}  // namespace engine::ui
