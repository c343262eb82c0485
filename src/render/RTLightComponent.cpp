/*
 * Publishes one light to all shaders through global properties; the values are shared, so the last
 * Apply wins, and moving the object has no effect until the next one.
 */
#include "render/RTLightComponent.h"

#include "engine/render/shader.h"
#include "engine/core/transform.h"

using namespace engine;

const int RTLightComponent::mRTLightIntensity = Shader::propertyToID("RTLightIntensity");
const int RTLightComponent::mRTLightColor = Shader::propertyToID("RTLightColor");
const int RTLightComponent::mRTLightDirection = Shader::propertyToID("RTLightDirection");

void RTLightComponent::Apply() {
  Shader::setGlobalFloat(mRTLightIntensity, LightIntensity);
  Shader::setGlobalColor(mRTLightColor, LightColor);
  Vector3 f = transform()->forward();
  // Negated because forward is the way the light shines, while shaders receive the way towards it.
  Shader::setGlobalVector(mRTLightDirection, {-f.x, -f.y, -f.z, 0});
}
