#include "ui/ButtonContinuousClick.h"

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/ui/selectable.h"

namespace {
float realtime() {
  return static_cast<float>(engine::time().realtimeSinceStartup);
}
}  // namespace

void ButtonContinuousClick::onEnable() {
  mButton = getComponent<engine::ui::Button>();
  mLastClickTime = realtime();
  if (auto* b = mButton.get()) {
    mListener = b->onClick.addListener([this] { OnClick(); });
    b->setInteractable(true);
  }
}

void ButtonContinuousClick::OnClick() {
  mLastClickTime = realtime();
  if (auto* b = mButton.get()) b->setInteractable(false);
}

void ButtonContinuousClick::update() {
  // Holds on every frame after the interval, so a button disabled by other code is enabled again
  // here.
  if (realtime() - mLastClickTime > ContinuousClickTime)
    if (auto* b = mButton.get()) b->setInteractable(true);
}

// Runs twice when a disabled component is destroyed; the second call finds no button.
void ButtonContinuousClick::Forget() {
  if (auto* b = mButton.get()) b->onClick.removeListener(mListener);
  mListener = 0;
  mButton.reset();
}

void ButtonContinuousClick::onDisable() {
  Forget();
}
void ButtonContinuousClick::onDestroy() {
  Forget();
}
