/*
 * Switches three lists of objects by the stored quality choice, on creation and again whenever
 * SceneEffectLodMgr runs its pass.
 */
#include "quality/SceneObjectLod.h"

#include "quality/QualityInfo.h"
#include "quality/SceneEffectLodMgr.h"
#include "base/PrefsUtil.h"

namespace {

// Handles: activating one layer may destroy objects of another.
void setActive(const std::vector<engine::Ref<engine::GameObject>>& layer, bool active) {
  // Iterates over a copy, so the loop stays valid if an activation changes the component's own
  // list.
  const auto objects = layer;
  for (auto& go : objects)
    if (go) go->setActive(active);
}

}  // namespace

void SceneObjectLod::CheckScenceObjectLod() {
  const int quality = PrefsUtil::GetInt("GameQuality", -1);
  if (quality < GameQualityLevel::Low || quality > GameQualityLevel::High) return;
  // At mid quality this hides the high layer while the other two show.
  setActive(HighObject, quality >= GameQualityLevel::High);
  setActive(MidObject, quality >= GameQualityLevel::Mid);
  setActive(LowObject, true);
}

void SceneObjectLod::awake() {
  CheckScenceObjectLod();
  SceneEffectLodMgr::Instance()->Add(this);
}

void SceneObjectLod::onDestroy() {
  SceneEffectLodMgr::Instance()->Remove(this);
}
