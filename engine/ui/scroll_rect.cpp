/*
 * Converts between the content's place in the view and a normalized position, and reports
 * movement. Setters only move the content's anchored position; updateNow later compares that with
 * the last one seen, updates the scrollbars and notifies listeners. Movement made by other code is
 * noticed the same way.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <limits>

#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

RectTransform* ScrollRect::viewRect() const {
  return viewport ? viewport : dynamic_cast<RectTransform*>(transform());
}

void ScrollRect::contentBoundsInView(Vector2& mn, Vector2& mx) const {
  Vector3 c[4];
  content->getWorldCorners(c);
  Matrix4x4 toView = viewRect()->worldToLocalMatrix();
  float inf = std::numeric_limits<float>::max();
  mn = {inf, inf};
  mx = {-inf, -inf};
  // All four corners are taken because a rotated content may have its extremes at any of them.
  for (auto& w : c) {
    Vector3 p = toView.multiplyPoint(w);
    mn = {std::min(mn.x, p.x), std::min(mn.y, p.y)};
    mx = {std::max(mx.x, p.x), std::max(mx.y, p.y)};
  }
}

Vector2 ScrollRect::normalizedPosition() const {
  if (!content || !viewRect()) return {};
  Vector2 mn, mx;
  contentBoundsInView(mn, mx);
  Rect view = viewRect()->rect();
  auto axis = [](float viewMin, float viewSize, float cMin, float cSize) {
    // Content that fits has no scroll range to divide by, so the answer is one end or the other.
    if (cSize <= viewSize) return viewMin > cMin ? 1.0f : 0.0f;
    // View from -50 with size 100 and content from -150 with size 300 give 100 / 200 = 0.5.
    return (viewMin - cMin) / (cSize - viewSize);
  };
  return {axis(view.x, view.width, mn.x, mx.x - mn.x),
          axis(view.y, view.height, mn.y, mx.y - mn.y)};
}

void ScrollRect::setNormalizedPosition(Vector2 p) {
  if (!content || !viewRect()) return;
  Vector2 mn, mx;
  contentBoundsInView(mn, mx);
  Rect view = viewRect()->rect();
  Vector2 now = normalizedPosition();
  Vector2 delta{0, 0};
  float hiddenX = (mx.x - mn.x) - view.width;
  float hiddenY = (mx.y - mn.y) - view.height;
  // Content moves against the scroll direction: from 0.5 to 1 with 200 hidden shifts it by -100.
  // An axis with nothing hidden stays put.
  if (hiddenX > 0) delta.x = -(p.x - now.x) * hiddenX;
  if (hiddenY > 0) delta.y = -(p.y - now.y) * hiddenY;
  content->setAnchoredPosition(content->anchoredPosition() + delta);
}

void ScrollRect::setVerticalNormalizedPosition(float v) {
  setNormalizedPosition({normalizedPosition().x, v});
}

void ScrollRect::scrollBy(Vector2 delta) {
  if (!content) return;
  if (!horizontal) delta.x = 0;
  if (!vertical) delta.y = 0;
  content->setAnchoredPosition(content->anchoredPosition() + delta);
}

void ScrollRect::updateNow() {
  if (!content) return;
  Vector2 pos = content->anchoredPosition();
  if (hasLast_ && pos == lastPosition_) return;
  // The first call only records the position and sets the scrollbars; onValueChanged stays silent.
  bool first = !hasLast_;
  hasLast_ = true;
  // Stored before any listener runs, so a move made by a listener counts as new on the next call.
  lastPosition_ = pos;
  Vector2 n = normalizedPosition();
  if (horizontalScrollbar) horizontalScrollbar->setValue(n.x);
  if (verticalScrollbar) verticalScrollbar->setValue(n.y);
  if (!first) onValueChanged.invoke(n);
}

}  // namespace engine::ui
