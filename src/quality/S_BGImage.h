#pragma once
// Enlarges a full-screen background on screens taller than the design, so it
// still covers the whole screen. The notch plays no part.
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class RectTransform;
}

class S_BGImage : public engine::Component {
 public:
  engine::Ref<engine::ui::RectTransform> rect;

  // Fetches the rectangle and fits, for callers that need the fit before
  // this component's own creation step.
  void InitSuit();

 protected:
  void awake() override { InitSuit(); }
  void onDestroy() override { rect.reset(); }

 private:
  void Suit();
};
