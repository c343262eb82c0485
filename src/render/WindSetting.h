#pragma once
// The scene's wind for the game's shaders (foliage, flags), as shader globals.
#include "engine/core/component.h"
#include "engine/core/math.h"

class WindSetting : public engine::Component {
 public:
  float WindSpeed = 1;
  float WindIntenslty = 0.15f;
  engine::Vector3 WindDirection{0.3f, 0, 0.7f};

  static const int sp_WindSpeed;
  static const int sp_WindIntenslty;
  static const int sp_WindDirection;

  // Publishes the values; runs on enable, again after changes.
  void Apply();

 protected:
  void onEnable() override { Apply(); }
};
