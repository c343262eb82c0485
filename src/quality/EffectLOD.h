#pragma once
// Per-quality leaves of an effect, set in the scene, for the game's logic to
// switch. It has no behaviour beyond letting go of them when destroyed.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

class EffectLOD : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> LowLevelLeaves;
  std::vector<engine::Ref<engine::GameObject>> MidLevelLeaves;
  std::vector<engine::Ref<engine::GameObject>> HighLevelLeaves;

 protected:
  void onDestroy() override {
    LowLevelLeaves.clear();
    MidLevelLeaves.clear();
    HighLevelLeaves.clear();
  }
};
