#pragma once
// Guards a button against repeated clicks: each click disables it, and it
// comes back once ContinuousClickTime seconds of real time have passed.
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class Button;
}

class ButtonContinuousClick : public engine::Component {
 public:
  float ContinuousClickTime = 0.5f;
  float mLastClickTime = 0;
  engine::Ref<engine::ui::Button> mButton;

 protected:
  void onEnable() override;
  void update() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  void OnClick();
  void Forget();
  int mListener = 0;
};
