#pragma once
// Sounds of a slider: moving it up, moving it down, letting it go.
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/handlers.h"

namespace engine::ui {
class Slider;
}

class SliderSound : public engine::Component, public engine::ui::IPointerUpHandler {
 public:
  std::string incAudioName;
  std::string decAudioName;
  std::string upAudioName;
  float currentValue = 0;
  engine::Ref<engine::ui::Slider> mSlider;

  void onPointerUp(engine::ui::PointerEventData& e) override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void OnValueChanged(float value);
  int mListener = 0;
};
