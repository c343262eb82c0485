#pragma once
// A static slot through which sound requests for a scene object leave the
// scene: the game's audio layer registers a callback that plays a sound by
// name for that object. Each class deriving from it has a slot of its own.
#include <functional>
#include <string>

#include "engine/core/game_object.h"

template <class Owner>
class ObjectSoundSlot {
 public:
  using Callback = std::function<void(const std::string& audioName, engine::GameObject* go)>;
  static inline Callback mAction;

  // Replaces any earlier callback.
  static void RegCallback(Callback callback) { mAction = std::move(callback); }
  // Does nothing while no callback is registered. The call goes through a
  // copy, so the callback may replace or clear the slot while it runs.
  static void PlaySound(const std::string& audioName, engine::GameObject* go) {
    if (auto action = mAction) action(audioName, go);
  }
};
