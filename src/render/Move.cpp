/*
 * Shuttles an object between two world positions fixed in start; update picks the next target when
 * no leg is running, then advances along the stored direction.
 */
#include "render/Move.h"

#include "engine/core/time.h"
#include "engine/core/transform.h"

using namespace engine;

void Move::start() {
  _moveing = false;
  Vector3 at = transform()->position();
  _targetPos[0] = at + pos1;
  _targetPos[1] = at + pos2;
  // The first update flips this to 0, so pos1 is visited first.
  _targetPosIndex = 1;
}

void Move::update() {
  if (!_moveing) {
    _targetPosIndex = (_targetPosIndex + 1) % 2;
    Vector3 v = _targetPos[_targetPosIndex] - transform()->position();
    _targetDistance = v.dot(v);
    _vec = v.length() > 1e-5f ? v.normalized() : Vector3{};
    _curDistance = 0;
    _moveing = true;
  }
  float step = speed * static_cast<float>(time().deltaTime);
  transform()->setPosition(transform()->position() + _vec * step);
  _curDistance += step;
  // Both sides are squared, which spares a root: a 3 unit leg stores 9 and ends once 3 units are
  // covered.
  if (_targetDistance <= _curDistance * _curDistance) _moveing = false;
}
