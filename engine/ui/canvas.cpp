/*
 * Fits root canvases to the screen and works out their scale. CanvasScaler::handle() computes a
 * factor from the screen size and passes it to Canvas::setScaleFactor(), which stores it and
 * refreshes the rectangle at once. Nested canvases keep the factor they are given, but refresh()
 * leaves their transforms alone.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

void Canvas::setScaleFactor(float s) {
  scaleFactor_ = s > 0 ? s : 1;
  refresh();
}

bool Canvas::isRootCanvas() const {
  auto* p = transform()->parent();
  return !p || !p->gameObject()->getComponentInParent<Canvas>();
}

Canvas* Canvas::rootCanvas() {
  Canvas* root = this;
  // The walk goes on past the first canvas found, so the topmost one wins.
  for (Transform* t = transform()->parent(); t; t = t->parent())
    if (auto* c = t->gameObject()->getComponent<Canvas>()) root = c;
  return root;
}

RectTransform* Canvas::rectTransform() const {
  return dynamic_cast<RectTransform*>(transform());
}

void Canvas::refresh() {
  auto* rt = rectTransform();
  if (!rt || !isRootCanvas() || !Engine::exists()) return;
  float w = static_cast<float>(app().screenWidth());
  float h = static_cast<float>(app().screenHeight());
  rt->setAnchors({0, 0}, {0, 0});
  rt->setPivot({0.5f, 0.5f});
  // Size and scale cancel out: on a 1920x1080 screen with factor 2 the rectangle is 960x540 units,
  // and scaled by 2 about its centre at (960, 540) it covers the screen.
  rt->setSizeDelta({w / scaleFactor_, h / scaleFactor_});
  rt->setLocalScale({scaleFactor_, scaleFactor_, scaleFactor_});
  rt->setLocalRotation(Quaternion::identity());
  rt->setLocalPosition({w * 0.5f, h * 0.5f, 0});
}

float CanvasScaler::computeScaleFactor(float screenWidth, float screenHeight) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenWidth <= 0 ||
      screenHeight <= 0)
    return 1;
  float sx = screenWidth / referenceResolution.x;
  float sy = screenHeight / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::Expand:
      return std::min(sx, sy);
    case ScreenMatchMode::Shrink:
      return std::max(sx, sy);
    case ScreenMatchMode::MatchWidthOrHeight:
      break;
  }
  float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // Blending logarithms makes opposite ratios balance: sx = 2 and sy = 0.5 with m = 0.5 give 1,
  // where a plain average would give 1.25. The checks above keep both ratios positive, as log2
  // needs.
  return std::pow(2.0f, std::log2(sx) * (1 - m) + std::log2(sy) * m);
}

void CanvasScaler::handle() {
  auto* canvas = getComponent<Canvas>();
  if (!canvas || !canvas->isRootCanvas() || !Engine::exists()) return;
  canvas->setScaleFactor(computeScaleFactor(static_cast<float>(app().screenWidth()),
                                            static_cast<float>(app().screenHeight())));
}

}  // namespace engine::ui
