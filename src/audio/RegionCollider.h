#pragma once
// Makes its object a numbered region: a trigger volume (a capsule of radius 2
// and height 0.1, which the physics treats as a ball of radius 2) on a
// kinematic body. A character entering it reports the region's number, one
// leaving it reports an exit without a number. The number is the object's
// name read as a 32-bit decimal number; any other name gives 0.
#include <cstdint>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/physics.h"

class RegionCollider : public engine::Component, public engine::TriggerHandler {
 public:
  uint32_t _index = 0;
  engine::Ref<engine::CapsuleCollider> _capsuleCollider;

  // Sets the volume's radius, when the volume exists.
  void SetRadius(float radius);

  void onTriggerEnter(engine::Collider* other) override;
  void onTriggerExit(engine::Collider* other) override;

  // Digits only, within 32 bits; anything else (empty, signs, overflow) is 0.
  static uint32_t ParseIndex(std::string_view name);

 protected:
  void awake() override;
};
