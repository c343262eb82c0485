#pragma once
// Shows a scene's decoration layers by the player's quality choice
// ("GameQuality"): the low layer always, the mid layer from mid quality on,
// the high layer only at high quality. Any other stored value, or none,
// leaves every layer as it is.
//
// The arrays are set before the component is created (as a scene's data is);
// empty elements are skipped. On creation it applies the choice, then
// registers with SceneEffectLodMgr; when destroyed, it unregisters.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

class SceneObjectLod : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> HighObject;
  std::vector<engine::Ref<engine::GameObject>> MidObject;
  std::vector<engine::Ref<engine::GameObject>> LowObject;

  void CheckScenceObjectLod();

 protected:
  void awake() override;
  void onDestroy() override;
};
