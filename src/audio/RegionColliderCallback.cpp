/*
 * Fills and fires the two region slots; registering also settles the layer number.
 */
#include "audio/RegionColliderCallback.h"

#include "engine/core/layers.h"

int RegionColliderCallback::CharacterLayer() {
  static const int layer = engine::Layers::nameToLayer("Character");
  return layer;
}

void RegionColliderCallback::RegCallback(EnterCallback enter, ExitCallback exit) {
  // Called for its side effect: the name lookup happens no later than the first registration.
  CharacterLayer();
  _onTriggerEnterCallback = std::move(enter);
  _onTriggerExitCallback = std::move(exit);
}

void RegionColliderCallback::OnRegionEnter(uint32_t index) {
  if (auto enter = _onTriggerEnterCallback) enter(index);
}

void RegionColliderCallback::OnRegionExit() {
  if (auto exit = _onTriggerExitCallback) exit();
}
