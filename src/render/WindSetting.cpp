/*
 * Copies the wind fields into shader globals, so with several components the last Apply wins.
 */
#include "render/WindSetting.h"

#include "engine/render/shader.h"

using namespace engine;

const int WindSetting::sp_WindSpeed = Shader::propertyToID("_WindSpeed");
const int WindSetting::sp_WindIntenslty = Shader::propertyToID("_WindIntenslty");
const int WindSetting::sp_WindDirection = Shader::propertyToID("_WindDirection");

void WindSetting::Apply() {
  // The direction goes out as given, not normalised, with w 0.
  Shader::setGlobalVector(sp_WindDirection, {WindDirection.x, WindDirection.y, WindDirection.z, 0});
  Shader::setGlobalFloat(sp_WindSpeed, WindSpeed);
  Shader::setGlobalFloat(sp_WindIntenslty, WindIntenslty);
}
