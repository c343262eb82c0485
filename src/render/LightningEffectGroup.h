#pragma once
// Links every active lightning bolt on its object and below it to the same
// two transforms at once.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

class LightningEffectGroup : public engine::Component {
 public:
  engine::Ref<engine::Transform> start;
  engine::Ref<engine::Transform> end;

  void SetLink(engine::Transform* startTransform, engine::Transform* endTransform);
  void Begin();
};
