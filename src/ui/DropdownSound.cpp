#include "ui/DropdownSound.h"

#include "audio/UISoundCallback.h"
#include "engine/core/game_object.h"
#include "engine/ui/selectable.h"

namespace {
void play(const std::string& name) {
  if (!name.empty()) UISoundCallback::PlaySound(name);
}
}  // namespace

void DropdownSound::awake() {
  mDropdown = getComponent<engine::ui::Dropdown>();
  if (auto* d = mDropdown.get())
    mListener = d->onValueChanged.addListener([this](int v) { OnValueChanged(v); });
}

void DropdownSound::onPointerClick(engine::ui::PointerEventData&) {
  if (isOpen) return;
  play(openAudioName);
  isOpen = true;
}

void DropdownSound::onSelect(engine::ui::BaseEventData&) {
  // A selection that arrives before the opening click finds isOpen false and stays silent.
  if (!isOpen) return;
  play(closeAudioName);
  isOpen = false;
}

void DropdownSound::OnValueChanged(int) {
  valueChanged = true;
  play(chooseAudioName);
}

void DropdownSound::onDestroy() {
  if (auto* d = mDropdown.get()) d->onValueChanged.removeListener(mListener);
  mDropdown.reset();
  openAudioName.clear();
  chooseAudioName.clear();
  closeAudioName.clear();
  isOpen = valueChanged = false;
}
