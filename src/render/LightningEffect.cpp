/*
 * Keeps a line renderer's points on a jagged path between two transforms. Reset derives the tip,
 * direction and segment length from the current positions and growth time; CreateLine turns those
 * shared fields into points, so Reset has to run first. The per-frame update refreshes the
 * geometry but redraws only when its countdown expires.
 */
#include "render/LightningEffect.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"

using namespace engine;

void LightningEffect::start() {
  _lineRenderer = getComponent<LineRenderer>();
  if (!_lineRenderer) {
    Log::error("LightningEffect: '" + gameObject()->name() + "' has no line renderer");
    return;
  }
  _lineRenderer->receiveShadows = false;
  _lineRenderer->shadowCastingMode = ShadowCastingMode::Off;
  _transitionTime = 0;
  _time = changeSpeed;
  Reset();
  CreateLine();
}

void LightningEffect::update() {
  if (!_lineRenderer) return;
  auto dt = static_cast<float>(time().deltaTime);
  _transitionTime += dt;
  Reset();
  _time -= dt;
  if (_time <= 0) {
    // Restarting from the full period drops any overshoot, so a long frame gives one redraw and
    // not several.
    _time = changeSpeed;
    CreateLine();
  }
}

void LightningEffect::ImmediatelyUpdate() {
  if (!_lineRenderer) return;
  _transitionTime = 0;
  Reset();
  _time = changeSpeed;
  CreateLine();
}

void LightningEffect::Reset() {
  if (!startPos || !endPos) return;
  Vector3 from = startPos->position(), to = endPos->position();
  // With a length of 0.1 s and 0.05 s elapsed the tip is halfway; a length of 0 skips both the
  // growth and the division.
  if (transitionTimeLength > 0 && _transitionTime < transitionTimeLength)
    _targerPos =
        from + (to - from) * std::clamp(_transitionTime / transitionTimeLength, 0.0f, 1.0f);
  else
    _targerPos = to;
  int count = std::max(0, vertexCount);
  if (LineRenderer* line = _lineRenderer.get()) {
    line->startWidth = width;
    line->endWidth = width;
    if (line->positionCount() != count) {
      std::vector<Vector3> points = line->positions();
      points.resize(static_cast<size_t>(count), from);
      line->setPositions(std::move(points));
    }
  }
  _vec = _targerPos - from;
  // Ten vertices span nine gaps, so a 4.5 unit bolt gets 0.5 unit segments; one vertex would
  // divide by zero.
  _vecLen = vertexCount >= 2 ? _vec.length() / static_cast<float>(vertexCount - 1) : 0;
  _vec = _vec.length() > 0.00001f ? _vec.normalized() : Vector3{};
}

void LightningEffect::CreateLine() {
  if (!startPos) return;
  Vector3 from = startPos->position();
  int count = std::max(0, vertexCount);
  std::vector<Vector3> points(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Vector3 p = from + _vec * (_vecLen * static_cast<float>(i));
    // The first and last points get no noise, so the bolt stays attached to its start and its tip.
    if (i > 0 && i < count - 1) {
      float x = Random::range(-noiseRange, noiseRange);
      float y = Random::range(-noiseRange, noiseRange);
      float z = Random::range(-noiseRange, noiseRange);
      p = p + Vector3{x, y, z};
    }
    points[static_cast<size_t>(i)] = p;
  }
  if (LineRenderer* line = _lineRenderer.get()) line->setPositions(std::move(points));
}
