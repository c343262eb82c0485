#pragma once
// A short scale effect while an element is pressed: its target's scale goes
// to `pressed` on pointer down and back to the element's original scale on
// pointer up. Driven by the element's UIEvtListener.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine::ui {
class Image;
}

class UIButtonScale : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> tweenTarget;
  engine::Vector3 hover{1.1f, 1.1f, 1.1f};
  engine::Vector3 pressed{1.05f, 1.05f, 1.05f};
  float duration = 0.15f;
  engine::Vector3 originalScale{1, 1, 1};
  bool mStarted = false;

  void OnPress();
  void OnUp();

 protected:
  void awake() override;
  void start() override;

 private:
  void StartUp();
  void TweenTo(engine::Vector3 scale);
};
