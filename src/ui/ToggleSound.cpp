/*
 * Plays one of two named sounds when the toggle changes, unless the one-shot mute is set.
 */
#include "ui/ToggleSound.h"

#include "audio/UISoundCallback.h"
#include "engine/core/game_object.h"
#include "engine/ui/selectable.h"

void ToggleSound::awake() {
  mToggle = getComponent<engine::ui::Toggle>();
  if (auto* t = mToggle.get()) {
    // Overwrites a mute set before awake.
    isPlaySound = true;
    mListener = t->onValueChanged.addListener([this](bool on) { OnValueChanged(on); });
  }
}

void ToggleSound::OnValueChanged(bool on) {
  // The muted change consumes the flag, so the following change sounds again.
  if (!isPlaySound) {
    isPlaySound = true;
    return;
  }
  const std::string& name = on ? toggleAudioName : untoggleAudioName;
  if (!name.empty()) UISoundCallback::PlaySound(name);
}

void ToggleSound::onDestroy() {
  if (auto* t = mToggle.get()) t->onValueChanged.removeListener(mListener);
  mToggle.reset();
  isPlaySound = true;
  toggleAudioName.clear();
  untoggleAudioName.clear();
}
