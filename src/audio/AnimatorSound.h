#pragma once
// Receives the animation event "OnAnimator" and asks for the named sound for
// its object, whatever the name (an empty one included).
#include <string>

#include "engine/core/component.h"

class AnimatorSound : public engine::Component {
 public:
  AnimatorSound();
  void OnAnimator(const std::string& audioName);
};
