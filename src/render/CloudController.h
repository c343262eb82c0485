#pragma once
// Animates a cloud material: "_CloudSize" and "_NoiseScale" sweep back and
// forth over their ranges, every frame, on the material itself.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/material.h"

class CloudController : public engine::Component {
 public:
  engine::MaterialPtr material;
  float sizeSpeed = 10;
  float noiseScaleSpeed = 10;
  engine::Vector2 sizeRange{0, 1};
  engine::Vector2 noiseScaleRange{0, 500};

  // A triangle wave from 0 to `length` and back over 2 * `length`. Length 0
  // gives 0; a negative length sweeps from 0 down to `length`.
  static float PingPong(float v, float length);
  // The two values at `seconds` since start.
  float CloudSizeAt(float seconds) const;
  float NoiseScaleAt(float seconds) const;

 protected:
  void update() override;
};
