#pragma once
// Sends the element's sound name on accepted clicks (through the element's
// UIEvtListener) and, if asked, each time the element is enabled.
#include <string>

#include "engine/core/component.h"

class UIPlaySound : public engine::Component {
 public:
  std::string audioName;
  bool IsEnablePlay = false;
  bool IsClickPlay = true;

  void Play();

 protected:
  void awake() override;
  void onEnable() override;
};
