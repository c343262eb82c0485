#pragma once
// Pointer and selection events, and the handler interfaces components
// implement to receive them (see engine/ui/event_system.h for the routing).
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class GameObject;
}

namespace engine::ui {

class Graphic;

struct RaycastResult {
  GameObject* gameObject = nullptr;
  Graphic* graphic = nullptr;
  int sortingOrder = 0;
  int depth = 0;  // order of drawing within the canvases, larger is on top
  Vector2 screenPosition{};
};

struct BaseEventData {
  Ref<GameObject> selectedObject;
};

struct PointerEventData : BaseEventData {
  int pointerId = 0;
  Vector2 position{};
  Vector2 pressPosition{};
  Ref<GameObject> pointerEnter;     // top-most hit under the pointer
  Ref<GameObject> pointerPress;     // object that received pointer down (or the click handler)
  Ref<GameObject> rawPointerPress;  // the hit at pointer down, handler or not
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  bool eligibleForClick = false;
  int clickCount = 0;
  double clickTime = 0;
};

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};

class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerClick(PointerEventData& e) = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
 public:
  virtual void onSelect(BaseEventData& e) = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
 public:
  virtual void onDeselect(BaseEventData& e) = 0;
};

// Components that decide whether a screen point counts as a hit on the
// graphics of their object and of the objects below it.
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool isRaycastLocationValid(Vector2 screenPoint) = 0;
};

}  // namespace engine::ui
