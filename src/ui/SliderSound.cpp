/*
 * Plays a sound by name when the slider's value rises or falls and when the pointer is released,
 * skipping empty names.
 */
#include "ui/SliderSound.h"

#include "audio/UISoundCallback.h"
#include "engine/core/game_object.h"
#include "engine/ui/selectable.h"

namespace {
void play(const std::string& name) {
  if (!name.empty()) UISoundCallback::PlaySound(name);
}
}  // namespace

void SliderSound::awake() {
  mSlider = getComponent<engine::ui::Slider>();
  if (auto* s = mSlider.get())
    mListener = s->onValueChanged.addListener([this](float v) { OnValueChanged(v); });
}

// The direction comes from the last value seen, which starts as currentValue rather than the
// slider's own value; an equal value is silent.
void SliderSound::OnValueChanged(float value) {
  if (value > currentValue)
    play(incAudioName);
  else if (value < currentValue)
    play(decAudioName);
  currentValue = value;
}

void SliderSound::onPointerUp(engine::ui::PointerEventData&) {
  play(upAudioName);
}

void SliderSound::onDestroy() {
  // The slider may already be gone, so the reference is checked before unsubscribing.
  if (auto* s = mSlider.get()) s->onValueChanged.removeListener(mListener);
  mSlider.reset();
  incAudioName.clear();
  decAudioName.clear();
  upAudioName.clear();
  currentValue = 0;
}
