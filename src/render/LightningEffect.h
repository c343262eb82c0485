#pragma once
// A jittering lightning bolt between two transforms, drawn by the line
// renderer on its object: a straight line from start to end cut into equal
// segments, whose inner points are displaced at random (engine::Random, x
// then y then z per point) every `changeSpeed` seconds. After a (re)link the
// tip grows from start to end over `transitionTimeLength` seconds; the drawn
// points follow the tip only when the line is re-randomised.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/render/line_renderer.h"

class LightningEffect : public engine::Component {
 public:
  // The most points game code may ask for: each is drawn and re-randomised many times a second.
  static constexpr int kMaxVertexCount = 10000;

  engine::Ref<engine::Transform> startPos;
  engine::Ref<engine::Transform> endPos;
  int vertexCount = 10;
  float noiseRange = 0.4f;
  float changeSpeed = 0.03f;
  float width = 0.07f;
  float transitionTimeLength = 0.1f;

  engine::Ref<engine::LineRenderer> _lineRenderer;
  float _time = 0;
  float _vecLen = 0;
  engine::Vector3 _vec{};
  float _transitionTime = 0;
  engine::Vector3 _targerPos{};

  // Restarts the growth and redraws at once; ignored until the first frame found the renderer.
  void ImmediatelyUpdate();
  // The tip, direction and segment length for the current transition time.
  void Reset();
  // Writes the points: start + direction * segment length * i, inner points jittered.
  void CreateLine();

 protected:
  void start() override;
  void update() override;
};
