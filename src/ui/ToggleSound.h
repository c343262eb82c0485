#pragma once
// Sounds of a toggle: switched on, switched off. SetPlaySound(false)
// silences exactly the next change.
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class Toggle;
}

class ToggleSound : public engine::Component {
 public:
  bool isPlaySound = true;
  std::string toggleAudioName;
  std::string untoggleAudioName;
  engine::Ref<engine::ui::Toggle> mToggle;

  void SetPlaySound(bool playSound) { isPlaySound = playSound; }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void OnValueChanged(bool on);
  int mListener = 0;
};
