#pragma once
// A viewport clip: pointer hits on the graphics of its object and of every
// object below it count only inside its own rectangle. Scroll views put one on
// their viewport so that content scrolled out of sight (recycled list items
// parked outside the view, say) takes no touches. An object without a
// rectangle clips nothing.
#include "engine/core/component.h"
#include "engine/ui/handlers.h"

namespace engine::ui {

class ViewportClip : public Component, public ICanvasRaycastFilter {
 public:
  bool isRaycastLocationValid(Vector2 screenPoint) override;
};

}  // namespace engine::ui
