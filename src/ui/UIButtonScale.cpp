/*
 * Registers with the element's event listener, which calls OnPress and OnUp to start scale tweens
 * on the target image.
 */
#include "ui/UIButtonScale.h"

#include "engine/core/game_object.h"
#include "engine/ui/tween.h"
#include "engine/ui/image.h"
#include "ui/UIEvtListener.h"

void UIButtonScale::awake() {
  UIEvtListener::Get(gameObject())->bs = this;
  originalScale = transform()->localScale();
}

void UIButtonScale::start() {
  // A press may arrive before start, so TweenTo can also run StartUp; mStarted prevents a second
  // run.
  if (!mStarted) StartUp();
}

void UIButtonScale::StartUp() {
  mStarted = true;
  if (!tweenTarget) tweenTarget = getComponent<engine::ui::Image>();
}

void UIButtonScale::TweenTo(engine::Vector3 scale) {
  if (!enabled()) return;
  if (!mStarted) StartUp();
  if (auto* target = tweenTarget.get())
    engine::tween::localScale(target->transform(), scale, duration);
}

void UIButtonScale::OnPress() {
  TweenTo(pressed);
}
void UIButtonScale::OnUp() {
  TweenTo(originalScale);
}
