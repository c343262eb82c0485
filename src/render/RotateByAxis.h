#pragma once
// Spins its object about a combination of its own x, y and z axes at
// 10 * `speed` degrees per second; `closewise` turns the positive way.
#include "engine/core/component.h"
#include "engine/core/math.h"

class RotateByAxis : public engine::Component {
 public:
  float speed = 10;
  bool x = false;
  bool y = false;
  bool z = true;
  bool closewise = false;

  // The unit axis in the object's own space (zero when no axis is chosen).
  engine::Vector3 Axis() const;

 protected:
  void update() override;
};
