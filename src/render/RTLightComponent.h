#pragma once
// A directional light for scenes rendered into textures (menus showing a 3D
// model): colour, intensity and the direction towards the light, published
// as shader globals whenever its users call Apply.
#include "engine/core/component.h"
#include "engine/core/math.h"

class RTLightComponent : public engine::Component {
 public:
  engine::Color LightColor{1, 1, 1, 1};
  float LightIntensity = 1;

  static const int mRTLightIntensity;
  static const int mRTLightColor;
  static const int mRTLightDirection;

  // "RTLightDirection" is minus this object's forward, w 0.
  void Apply();
};
