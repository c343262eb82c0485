#pragma once
// Asks for its sound each time it is enabled (an effect switched on).
#include <string>

#include "engine/core/component.h"

class EffectPlaySound : public engine::Component {
 public:
  std::string eventName;

  // Sends `eventName` for this object, unless it is empty.
  void Play();

 protected:
  void onEnable() override { Play(); }
};
