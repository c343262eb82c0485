#pragma once
// Base of the screen-fitting anchor components: SDEFINE calls SuitNotch() on
// every registered one when the notch state changes.
#include "engine/core/component.h"

class S_Base : public engine::Component {
 public:
  virtual void SuitNotch() {}
};
