/*
 * Answers whether a screen point counts as a hit by testing it against the object's own rectangle,
 * edges included.
 */
#include "engine/ui/viewport_clip.h"

#include "engine/ui/rect_transform.h"

namespace engine::ui {

bool ViewportClip::isRaycastLocationValid(Vector2 screenPoint) {
  auto* rt = dynamic_cast<RectTransform*>(transform());
  return !rt || rect_util::rectangleContainsScreenPoint(rt, screenPoint);
}

}  // namespace engine::ui
