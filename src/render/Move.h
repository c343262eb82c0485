#pragma once
// Moves its object back and forth between two points given as offsets from
// where it starts: first to start + `pos1`, then to start + `pos2`, and so
// on, at `speed` units per second. A leg ends once the distance covered
// reaches the leg's length, so the object may overshoot by up to one step.
#include "engine/core/component.h"
#include "engine/core/math.h"

class Move : public engine::Component {
 public:
  engine::Vector3 pos1{};
  engine::Vector3 pos2{};
  float speed = 0;

  engine::Vector3 _vec{};
  float _targetDistance = 0;  // squared length of the leg
  float _curDistance = 0;
  bool _moveing = false;
  engine::Vector3 _targetPos[2]{};
  int _targetPosIndex = 1;

 protected:
  void start() override;
  void update() override;
};
