#pragma once
// The characters' planar shadow and ambient colour, as shader globals.
#include "engine/core/component.h"
#include "engine/core/math.h"

class CharacterLightSetting : public engine::Component {
 public:
  engine::Color PlanarShadowColor{0, 0, 0, 0.71f};
  float PlanarShadowY = 0;
  engine::Color CharacterAmbientColor{0.2f, 0.2f, 0.2f, 1};

  static const int _CharacterPlanarShadowColor;
  static const int _CharacterPlanarShadowY;
  static const int _CharacterAmbientColor;

  // Publishes the values; runs on enable, again after changes.
  void Apply();

 protected:
  void onEnable() override { Apply(); }
};
