#pragma once
// Scroll views. The content rectangle moves inside the view (the viewport,
// or the scroll view's own rectangle when there is none). Every movement of
// the content, by scrollBy, by setting the normalized position or by code
// moving the content directly, is reported once through onValueChanged in the
// late phase of the frame, with the scrollbars following it.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/event.h"

namespace engine::ui {

class RectTransform;
class Scrollbar;

class ScrollRect : public Component {
 public:
  RectTransform* content = nullptr;
  RectTransform* viewport = nullptr;
  bool horizontal = true;
  bool vertical = true;
  Scrollbar* horizontalScrollbar = nullptr;
  Scrollbar* verticalScrollbar = nullptr;
  UIEvent<Vector2> onValueChanged;

  RectTransform* viewRect() const;
  // 0 at the left/bottom end of the content, 1 at the right/top end.
  Vector2 normalizedPosition() const;
  void setNormalizedPosition(Vector2 p);
  float verticalNormalizedPosition() const { return normalizedPosition().y; }
  void setVerticalNormalizedPosition(float v);
  // Moves the content by `delta` along the enabled axes.
  void scrollBy(Vector2 delta);
  // Reports a content movement now instead of in the late phase.
  void updateNow();

 protected:
  void lateUpdate() override { updateNow(); }

 private:
  void contentBoundsInView(Vector2& min, Vector2& max) const;
  Vector2 lastPosition_{};
  bool hasLast_ = false;
};

}  // namespace engine::ui
