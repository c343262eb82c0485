#pragma once
// Starts the hot-update loader when the main scene creates it.
#include "engine/core/component.h"

class HotfixInit : public engine::Component {
 protected:
  void awake() override;
};
