/*
 * Passes one pair of transforms to the bolts beneath it and restarts their growth; with either end
 * unset, Begin leaves the bolts' current links alone.
 */
#include "render/LightningEffectGroup.h"

#include "engine/core/game_object.h"
#include "render/LightningEffect.h"

void LightningEffectGroup::SetLink(engine::Transform* startTransform,
                                   engine::Transform* endTransform) {
  start = startTransform;
  end = endTransform;
  Begin();
}

void LightningEffectGroup::Begin() {
  if (!start || !end) return;
  for (LightningEffect* bolt : gameObject()->getComponentsInChildren<LightningEffect>(false)) {
    // A bolt skipped here keeps its old link until Begin runs again while it is active.
    if (!bolt->isActiveAndEnabled()) continue;
    bolt->startPos = start;
    bolt->endPos = end;
    bolt->ImmediatelyUpdate();
  }
}
