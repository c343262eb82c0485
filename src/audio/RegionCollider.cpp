/*
 * Turns physics trigger events into region reports: awake builds the volume and reads the number
 * from the object's name, and the trigger handlers pass on only colliders whose object is on the
 * character layer.
 */
#include "audio/RegionCollider.h"

#include "audio/RegionColliderCallback.h"
#include "engine/core/game_object.h"

namespace {

bool onCharacterLayer(const engine::Collider* other) {
  return other && other->gameObject()->layer() == RegionColliderCallback::CharacterLayer();
}

}  // namespace

void RegionCollider::awake() {
  auto* capsule = gameObject()->addComponent<engine::CapsuleCollider>();
  capsule->radius = 2;
  capsule->height = 0.1f;
  capsule->isTrigger = true;
  _capsuleCollider = capsule;
  gameObject()->addComponent<engine::Rigidbody>()->isKinematic = true;
  _index = ParseIndex(gameObject()->name());
}

uint32_t RegionCollider::ParseIndex(std::string_view name) {
  if (name.empty()) return 0;
  uint64_t value = 0;
  for (char ch : name) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the name is.
    // "4294967295" is accepted, "4294967296" gives 0 and "007" gives 7.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

void RegionCollider::SetRadius(float radius) {
  // Has no effect before awake, which creates the capsule with radius 2.
  if (auto* capsule = _capsuleCollider.get()) capsule->radius = radius;
}

void RegionCollider::onTriggerEnter(engine::Collider* other) {
  if (onCharacterLayer(other)) RegionColliderCallback::OnRegionEnter(_index);
}

void RegionCollider::onTriggerExit(engine::Collider* other) {
  if (onCharacterLayer(other)) RegionColliderCallback::OnRegionExit();
}
