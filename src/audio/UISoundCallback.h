#pragma once
// The one slot through which every UI sound leaves the UI: the game logic
// registers a callback that plays a sound by name through its audio layer.
#include <functional>
#include <string>

class UISoundCallback {
 public:
  static inline std::function<void(const std::string&)> mAction;

  // Replaces any earlier callback.
  static void RegCallback(std::function<void(const std::string&)> callback) {
    mAction = std::move(callback);
  }
  // Does nothing while no callback is registered. The call goes through a
  // copy, so the callback may replace or clear the slot while it runs.
  static void PlaySound(const std::string& audioName) {
    if (auto action = mAction) action(audioName);
  }
};
