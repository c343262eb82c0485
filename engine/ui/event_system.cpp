/*
 * Finds the graphics under a screen point and routes presses, releases and selection changes to
 * the components that handle them. Hit testing and drawing order compare the same two things, root
 * canvas sorting order and then drawKey, but in opposite directions. pointerDown stores a record
 * per pointer id in pointers_, and pointerUp takes it out to decide on the click, so a release
 * without a press of the same id does nothing. Without a GraphicRegistry service there are no
 * hits.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_registry.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {

// Drawing order of an object: its root's place among the scene roots, then
// sibling indices downwards. Parents draw before their children.
std::vector<int> drawKey(GameObject* go, const std::vector<GameObject*>& roots) {
  // Collected from the object up to its root, then reversed so that comparing two keys goes from
  // the root down. The child with sibling index 2 under roots[1] gets {1, 2}; its own child 0 gets
  // {1, 2, 0}, which compares greater because a longer key follows its prefix. A root missing from
  // `roots` gets roots.size() and sorts after the listed ones.
  std::vector<int> key;
  Transform* t = go->transform();
  for (; t->parent(); t = t->parent()) key.push_back(t->siblingIndex());
  auto it = std::find(roots.begin(), roots.end(), t->gameObject());
  key.push_back(static_cast<int>(it - roots.begin()));
  std::reverse(key.begin(), key.end());
  return key;
}

}  // namespace

std::vector<RaycastResult> EventSystem::raycastAll(Vector2 screenPoint) const {
  auto* registry = engine_.findService<GraphicRegistry>();
  if (!registry) return {};
  struct Hit {
    RaycastResult result;
    std::vector<int> key;
  };
  std::vector<Hit> hits;
  auto roots = engine_.scenes().rootObjects();
  for (Graphic* g : registry->graphics()) {
    if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
    Canvas* canvas = g->canvas();
    if (!canvas || !canvas->isActiveAndEnabled()) continue;
    canvas->rootCanvas()->refresh();
    if (!rect_util::rectangleContainsScreenPoint(g->rectTransform(), screenPoint)) continue;
    if (!g->raycast(screenPoint)) continue;
    Hit h;
    h.result.gameObject = g->gameObject();
    h.result.graphic = g;
    h.result.sortingOrder = canvas->rootCanvas()->sortingOrder;
    h.result.screenPosition = screenPoint;
    h.key = drawKey(g->gameObject(), roots);
    hits.push_back(std::move(h));
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.result.sortingOrder != b.result.sortingOrder)
      return a.result.sortingOrder > b.result.sortingOrder;
    return a.key > b.key;
  });
  std::vector<RaycastResult> out;
  int depth = static_cast<int>(hits.size());
  for (auto& h : hits) {
    // Three hits get depths 3, 2 and 1, so the top-most has the largest.
    h.result.depth = depth--;
    out.push_back(h.result);
  }
  return out;
}

std::vector<Graphic*> EventSystem::graphicsInDrawingOrder() const {
  auto* registry = engine_.findService<GraphicRegistry>();
  if (!registry) return {};
  struct Item {
    Graphic* graphic;
    int sortingOrder;
    std::vector<int> key;
  };
  std::vector<Item> items;
  auto roots = engine_.scenes().rootObjects();
  for (Graphic* g : registry->graphics()) {
    Canvas* canvas = g->canvas();
    if (!g->isActiveAndEnabled() || !canvas || !canvas->isActiveAndEnabled()) continue;
    items.push_back({g, canvas->rootCanvas()->sortingOrder, drawKey(g->gameObject(), roots)});
  }
  // Graphics with equal order and key, such as two on one object, keep the registry's order.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    return a.key < b.key;
  });
  std::vector<Graphic*> out;
  for (auto& i : items) out.push_back(i.graphic);
  return out;
}

GameObject* EventSystem::topMost(Vector2 screenPoint) const {
  auto hits = raycastAll(screenPoint);
  return hits.empty() ? nullptr : hits.front().gameObject;
}

void EventSystem::setSelectedGameObject(GameObject* go) {
  if (go == selected_.get()) return;
  BaseEventData data;
  GameObject* old = selected_.get();
  // Switched before any handler runs: a deselect handler already sees the new selection and may
  // choose another, in which case the check below skips the select event for `go`.
  selected_ = go;
  data.selectedObject = go;
  if (old) execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.onDeselect(data); });
  if (go && selected_.get() == go)
    execute<ISelectHandler>(go, [&](ISelectHandler& h) { h.onSelect(data); });
}

void EventSystem::pointerDown(Vector2 screenPoint, int pointerId) {
  PointerEventData& e = pointers_[pointerId];
  e = {};
  e.pointerId = pointerId;
  e.position = e.pressPosition = screenPoint;
  auto hits = raycastAll(screenPoint);
  GameObject* hit = hits.empty() ? nullptr : hits.front().gameObject;
  if (!hits.empty()) e.pointerCurrentRaycast = e.pointerPressRaycast = hits.front();
  e.pointerEnter = hit;
  e.selectedObject = selected_;

  // Comes before the down handlers, so that an object selecting itself in onPointerDown is not
  // deselected again. A press on nothing also clears the selection.
  if (getEventHandler<ISelectHandler>(hit) != selected_.get()) setSelectedGameObject(nullptr);

  GameObject* pressed = executeHierarchy<IPointerDownHandler>(
      hit, [&](IPointerDownHandler& h) { h.onPointerDown(e); });
  // Lets an object with only a click handler count as pressed, since pointerUp compares the click
  // handler with pointerPress. A child that handles pointer down is itself the pressed object, so
  // a click handler on its parent gets no click.
  if (!pressed) pressed = getEventHandler<IPointerClickHandler>(hit);
  e.pointerPress = pressed;
  e.rawPointerPress = hit;
  e.eligibleForClick = true;
  e.clickTime = engine_.time().realtimeSinceStartup;
}

void EventSystem::pointerUp(Vector2 screenPoint, int pointerId) {
  auto it = pointers_.find(pointerId);
  if (it == pointers_.end()) return;
  // Copied and erased before any handler runs, so a handler may start a new press with this id.
  PointerEventData e = it->second;
  pointers_.erase(it);
  e.position = screenPoint;
  auto hits = raycastAll(screenPoint);
  GameObject* hit = hits.empty() ? nullptr : hits.front().gameObject;
  if (!hits.empty()) e.pointerCurrentRaycast = hits.front();
  e.pointerEnter = hit;

  GameObject* pressed = e.pointerPress.get();
  execute<IPointerUpHandler>(pressed, [&](IPointerUpHandler& h) { h.onPointerUp(e); });
  // Looked up after the up handlers, so components they enable or disable count. They can also
  // cancel the click by clearing eligibleForClick in `e`.
  GameObject* clickHandler = getEventHandler<IPointerClickHandler>(hit);
  if (pressed && pressed == clickHandler && e.eligibleForClick) {
    e.clickCount = 1;
    execute<IPointerClickHandler>(pressed, [&](IPointerClickHandler& h) { h.onPointerClick(e); });
  }
}

void EventSystem::click(Vector2 screenPoint, int pointerId) {
  pointerDown(screenPoint, pointerId);
  pointerUp(screenPoint, pointerId);
}

}  // namespace engine::ui
