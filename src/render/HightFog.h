#pragma once
// Height fog for every material of the game's shaders: the fog values are
// published as shader globals and the global keyword "HIGHTFOG_ON" is on
// while any HightFog is enabled. With `LowHeightFogEnable` the fog is only on
// at shader LOD 100 (the low quality tier).
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

class HightFog : public engine::Component {
 public:
  bool LowHeightFogEnable = false;
  float HightFogInitY = 0;
  float HightFogEndY = 0;
  float HightFogPower = 1;
  engine::Color HightFogColor{0, 0, 0, 0};
  bool HightFogColor2On = false;
  engine::Color HightFogColor2{0, 0, 0, 0};
  float HightFogPower2 = 1;

  static inline engine::Ref<HightFog> Instance;  // the last created
  static inline int count = 0;                   // enabled HightFogs
  static constexpr const char* kKeyword = "HIGHTFOG_ON";

  // On an enabled HightFog with the low-quality flag: the keyword follows `lod` == 100.
  void SetShaderLOD(int lod);
  bool isDisable() const;
  void SetParams();

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
};
