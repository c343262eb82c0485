/*
 * Derives two shader values from the running time each frame; no phase is stored, so equal times
 * give equal values.
 */
#include "render/CloudController.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"

using namespace engine;

namespace {
const int kCloudSize = Shader::propertyToID("_CloudSize");
const int kNoiseScale = Shader::propertyToID("_NoiseScale");
}  // namespace

float CloudController::PingPong(float v, float length) {
  if (length == 0 || !std::isfinite(length) || !std::isfinite(v)) return 0;
  if (length < 0) return -PingPong(v, -length);
  float period = 2 * length;
  // Wraps v into one period, negatives included: with length 1, -0.5 becomes 1.5 and yields 0.5.
  // The clamp absorbs rounding.
  float t = std::clamp(v - std::floor(v / period) * period, 0.0f, period);
  return length - std::abs(t - length);
}

float CloudController::CloudSizeAt(float t) const {
  // With the defaults, the division by 100 makes a full sweep last 20 seconds.
  return sizeRange.x + PingPong(t / 100 * sizeSpeed, sizeRange.y - sizeRange.x);
}

float CloudController::NoiseScaleAt(float t) const {
  return noiseScaleRange.x + PingPong(t * noiseScaleSpeed, noiseScaleRange.y - noiseScaleRange.x);
}

void CloudController::update() {
  if (!material) return;
  float t = static_cast<float>(time().time);
  material->setFloat(kCloudSize, CloudSizeAt(t));
  material->setFloat(kNoiseScale, NoiseScaleAt(t));
}
