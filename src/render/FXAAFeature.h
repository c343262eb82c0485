#pragma once
// Full-screen anti-aliasing after transparent objects. The switch is global:
// it turns the pass on or off for every camera at once, and the quality
// manager sets it from the player's anti-aliasing choice.
class FXAAFeature {
 public:
  static inline bool EnableFXAA = true;
};
