#pragma once
// The UI event system: an engine service (Engine::service<EventSystem>()) that
// turns pointer input at a screen point into events for components.
//
// Routing follows the toolkit this platform stands in for:
// - the hit is the top-most graphic under the point that is a raycast target
//   and passes its raycast filters (higher canvas sorting order first, then
//   later in the hierarchy's drawing order);
// - pointer down goes to the nearest object, from the hit upwards, with a
//   component handling it (or, if none, the press goes to the nearest click
//   handler); that object becomes the pressed object;
// - pointer up goes to the pressed object; a click follows when the nearest
//   click handler above the release hit is the pressed object;
// - a press moves the selection away from the selected object unless the
//   new hit's nearest select handler is that object; selectables select
//   themselves on pointer down.
// An event reaches every enabled component on that object implementing the
// handler interface, in component order.
#include <functional>
#include <map>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/ui/handlers.h"

namespace engine {
class Engine;
}

namespace engine::ui {

class EventSystem {
 public:
  explicit EventSystem(Engine& engine) : engine_(engine) {}

  // Every hit under the point, top-most first.
  std::vector<RaycastResult> raycastAll(Vector2 screenPoint) const;
  GameObject* topMost(Vector2 screenPoint) const;
  // The enabled graphics under enabled canvases in the order they draw, bottom first:
  // lower canvas sorting order first, then earlier in the hierarchy's drawing order.
  std::vector<Graphic*> graphicsInDrawingOrder() const;

  void pointerDown(Vector2 screenPoint, int pointerId = 0);
  void pointerUp(Vector2 screenPoint, int pointerId = 0);
  // Down then up at the same point: a tap.
  void click(Vector2 screenPoint, int pointerId = 0);

  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  void setSelectedGameObject(GameObject* go);

  // Calls `fn` on every enabled component of `go` implementing H; true if there was one.
  template <class H>
  static bool execute(GameObject* go, const std::function<void(H&)>& fn) {
    if (!go) return false;
    std::vector<Ref<Component>> targets;
    for (auto& c : go->components())
      if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) targets.emplace_back(c.get());
    for (auto& r : targets)
      if (auto* c = r.get()) fn(*dynamic_cast<H*>(c));
    return !targets.empty();
  }
  // The nearest object, from `go` upwards, with an enabled component implementing H.
  template <class H>
  static GameObject* getEventHandler(GameObject* go) {
    for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
      for (auto& c : t->gameObject()->components())
        if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) return t->gameObject();
    return nullptr;
  }
  template <class H>
  static GameObject* executeHierarchy(GameObject* go, const std::function<void(H&)>& fn) {
    GameObject* handler = getEventHandler<H>(go);
    if (handler) execute<H>(handler, fn);
    return handler;
  }

 private:
  Engine& engine_;
  Ref<GameObject> selected_;
  std::map<int, PointerEventData> pointers_;
};

}  // namespace engine::ui
