/*
 * Copies this component's planar shadow colour, shadow height and ambient colour into shader
 * globals. There is one set of globals, so the last component to apply wins, and disabling a
 * component leaves its values in place.
 */
#include "render/CharacterLightSetting.h"

#include "engine/render/shader.h"

using namespace engine;

const int CharacterLightSetting::_CharacterPlanarShadowColor =
    Shader::propertyToID("_PlanarShadowColor");
const int CharacterLightSetting::_CharacterPlanarShadowY = Shader::propertyToID("_PlanarShadowY");
const int CharacterLightSetting::_CharacterAmbientColor =
    Shader::propertyToID("_CharacterAmbientColor");

void CharacterLightSetting::Apply() {
  Shader::setGlobalFloat(_CharacterPlanarShadowY, PlanarShadowY);
  Shader::setGlobalColor(_CharacterPlanarShadowColor, PlanarShadowColor);
  Shader::setGlobalColor(_CharacterAmbientColor, CharacterAmbientColor);
}
