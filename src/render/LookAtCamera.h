#pragma once
// Keeps its object facing the main camera (billboards, name plates).
#include "engine/core/component.h"

class LookAtCamera : public engine::Component {
 protected:
  void update() override;
};
