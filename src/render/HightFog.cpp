/*
 * Counts the enabled components so that the shared keyword goes off only with the last of them,
 * and publishes a component's values as shader globals. There is one set of globals, so the latest
 * SetParams call wins, and changed fields reach the shaders only through another call.
 */
#include "render/HightFog.h"

#include "engine/render/shader.h"

using namespace engine;

namespace {

struct FogIds {
  int initY = Shader::propertyToID("_HightFogInitY");
  int endY = Shader::propertyToID("_HightFogEndY");
  int power = Shader::propertyToID("_HightFogPower");
  int color = Shader::propertyToID("_HightFogColor");
  int color2On = Shader::propertyToID("_HightFogColor2On");
  int color2 = Shader::propertyToID("_HightFogColor2");
  int power2 = Shader::propertyToID("_HightFogPower2");
};
const FogIds& ids() {
  // Built on first use, so the property names are looked up once.
  static const FogIds i;
  return i;
}

}  // namespace

void HightFog::awake() {
  Instance = this;
}

void HightFog::onEnable() {
  ++count;
  if (count > 0) {
    if (!isDisable()) Shader::enableKeyword(kKeyword);
    SetParams();
  }
}

void HightFog::onDisable() {
  --count;
  if (count <= 0) {
    Shader::disableKeyword(kKeyword);
    // Keeps an unmatched disable from driving the count below zero, which would make the next
    // enable miss its keyword.
    count = 0;
  }
}

void HightFog::SetShaderLOD(int lod) {
  if (!isActiveAndEnabled() || !LowHeightFogEnable) return;
  if (lod == 100)
    Shader::enableKeyword(kKeyword);
  else
    Shader::disableKeyword(kKeyword);
}

bool HightFog::isDisable() const {
  // Without the low-quality flag this is false at any LOD.
  return LowHeightFogEnable && Shader::globalMaximumLOD() != 100;
}

void HightFog::SetParams() {
  Shader::setGlobalFloat(ids().initY, HightFogInitY);
  Shader::setGlobalFloat(ids().endY, HightFogEndY);
  Shader::setGlobalFloat(ids().power, HightFogPower);
  Shader::setGlobalColor(ids().color, HightFogColor);
  Shader::setGlobalFloat(ids().color2On, HightFogColor2On ? 1.0f : 0.0f);
  Shader::setGlobalColor(ids().color2, HightFogColor2);
  Shader::setGlobalFloat(ids().power2, HightFogPower2);
}
