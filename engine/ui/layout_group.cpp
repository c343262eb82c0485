/*
 * Lays out a group's active rectangle children, in a line or in grid cells filled row by row. Each
 * setLayout walks the children in order, measuring offsets right and down from the top-left
 * corner. placeTopLeft turns those offsets into anchors, size and anchored position.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {

template <class F>
void forActiveChildren(Transform* t, F f) {
  for (int i = 0; i < t->childCount(); ++i) {
    auto* rt = dynamic_cast<RectTransform*>(t->child(i));
    if (rt && rt->gameObject()->activeSelf()) f(rt);
  }
}

void placeTopLeft(RectTransform* rt, float x, float y, float w, float h) {
  rt->setAnchors({0, 1}, {0, 1});
  rt->setSizeDelta({w, h});
  Vector2 p = rt->pivot();
  // The anchored position locates the pivot with y up: x 10, y 5, size 100 by 40 and a centred
  // pivot give (60, -25).
  rt->setAnchoredPosition({x + p.x * w, -(y + (1 - p.y) * h)});
}

}  // namespace

void HorizontalOrVerticalLayoutGroup::setLayout() {
  float offset = vertical_ ? padding.top : padding.left;
  forActiveChildren(transform(), [&](RectTransform* rt) {
    Rect r = rt->rect();
    if (vertical_) {
      placeTopLeft(rt, padding.left, offset, r.width, r.height);
      offset += r.height + spacing;
    } else {
      placeTopLeft(rt, offset, padding.top, r.width, r.height);
      offset += r.width + spacing;
    }
  });
}

void GridLayoutGroup::setLayout() {
  auto* self = dynamic_cast<RectTransform*>(transform());
  int columns = constraintCount;
  if (columns <= 0) {
    float width = self ? self->rect().width - padding.left - padding.right : cellSize.x;
    // The last column needs no gap after it, so one spacing is added: width 320, cells of 100 and
    // spacing 10 give 330 / 110 = 3.
    columns = std::max(1, static_cast<int>(std::floor((width + spacing.x) /
                                                      std::max(1.0f, cellSize.x + spacing.x))));
  }
  int i = 0;
  forActiveChildren(transform(), [&](RectTransform* rt) {
    int col = i % columns, row = i / columns;
    placeTopLeft(rt, padding.left + col * (cellSize.x + spacing.x),
                 padding.top + row * (cellSize.y + spacing.y), cellSize.x, cellSize.y);
    ++i;
  });
}

}  // namespace engine::ui
