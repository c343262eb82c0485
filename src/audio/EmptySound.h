#pragma once
// Receives the animation event "OnAnimator" and does nothing: for objects
// whose animations carry sound events that must stay silent.
#include <string>

#include "engine/core/component.h"

class EmptySound : public engine::Component {
 public:
  EmptySound();
  void OnAnimator(const std::string& audioName);
};
