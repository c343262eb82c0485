#pragma once
// A scroll view of 300 x 300 at the screen centre whose content carries a
// LoopGridEx with a pool of 100 x 100 item views, and the bindings it made.
#include <map>
#include <string>

#include "ui/LoopGridEx.h"
#include "ui_fixture.h"

namespace uitest {

class LoopGridFixture : public UiFixture {
 protected:
  LoopGridFixture() {
    view = rectAt("Scroll", root(), 0, 0, 300, 300);
    scroll = view->gameObject()->addComponent<ScrollRect>();
    view->gameObject()->addComponent<ViewportClip>();
    content = rectAt("Content", view, 0, 0, 300, 300);
    content->setAnchors({0, 1}, {0, 1});
    content->setPivot({0, 1});
    content->setAnchoredPosition({0, 0});
    scroll->content = content;
  }

  // A grid over `length` items with `pool` item views; vertical unless told.
  LoopGridEx* makeGrid(int pool, int constraint, int length, bool vertical = true) {
    scroll->horizontal = !vertical;
    scroll->vertical = vertical;
    grid = content->gameObject()->addComponent<LoopGridEx>();
    grid->arrangeType =
        vertical ? LoopGridEx::ArrangeType::Vertical : LoopGridEx::ArrangeType::Horizontal;
    grid->ConstraintCount = constraint;
    grid->onInitializeItem = [this](GameObject* go, int, int real) { bound[go] = real; };
    for (int i = 0; i < pool; ++i) rectAt("Item" + std::to_string(i), content, 0, 0, 100, 100);
    grid->setLength(length);
    grid->RePosition();
    e.runFrame();  // the scroll view takes its first position; the grid switches itself off
    return grid;
  }
  // Removes the grid and its pool, for the next case of a table.
  void clearGrid() {
    destroyImmediate(grid);
    for (int i = content->childCount() - 1; i >= 0; --i)
      destroyImmediate(content->child(i)->gameObject());
    content->setAnchoredPosition({0, 0});
    bound.clear();
    e.runFrame();
  }
  void scrollTo(Vector2 anchored) {
    content->setAnchoredPosition(anchored);
    e.runFrame();
  }
  // Active pool items by data index; false if an active item is unbound, bound to
  // another index than the one under it, or shares its index with another.
  bool activeByIndex(std::map<int, GameObject*>& out, std::string& why) {
    out.clear();
    for (int i = 0; i < content->childCount(); ++i) {
      GameObject* go = content->child(i)->gameObject();
      if (!go->activeSelf()) continue;
      auto under = grid->IndexAt(go->transform()->localPosition());
      auto it = bound.find(go);
      if (!under || it == bound.end() || it->second != *under) {
        why = go->name() + " shows " +
              (it == bound.end() ? "nothing" : std::to_string(it->second)) + " over " +
              (under ? std::to_string(*under) : "no index");
        return false;
      }
      if (!out.emplace(*under, go).second) {
        why = "index " + std::to_string(*under) + " shown twice";
        return false;
      }
    }
    return true;
  }
  // Whether the item view bound to data index `index` is active and inside the view.
  bool showsInView(int index) {
    std::map<int, GameObject*> items;
    std::string why;
    if (!activeByIndex(items, why) || !items.count(index)) return false;
    auto* rt = static_cast<RectTransform*>(items[index]->transform());
    return rect_util::rectangleContainsScreenPoint(view, rect_util::screenCenter(rt));
  }

  RectTransform* view;
  ScrollRect* scroll;
  RectTransform* content;
  LoopGridEx* grid = nullptr;
  std::map<GameObject*, int> bound;
};

}  // namespace uitest
