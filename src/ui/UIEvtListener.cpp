/*
 * Passes clicks to the sound and the callback, and presses and releases to the scale effect.
 */
#include "ui/UIEvtListener.h"

#include "engine/core/time.h"
#include "ui/UIButtonScale.h"
#include "ui/UIPlaySound.h"

UIEvtListener* UIEvtListener::Get(engine::GameObject* go) {
  if (!go) return nullptr;
  if (auto* l = go->getComponent<UIEvtListener>()) return l;
  return go->addComponent<UIEvtListener>();
}

void UIEvtListener::onPointerClick(engine::ui::PointerEventData&) {
  float now = static_cast<float>(engine::time().time);
  // Ignored clicks do not restart the interval: after a click at 5.00, one at 5.06 is dropped and
  // one at 5.11 passes.
  if (now - buttonCD < 0.1f) return;
  buttonCD = now;
  if (auto* s = sound.get(); s && s->IsClickPlay) s->Play();
  // PointUpClick holds back only the callback; the sound has already played.
  if (onClick && !PointUpClick) {
    auto cb = onClick;  // the callback may replace or drop itself
    cb(gameObject());
  }
}

void UIEvtListener::onPointerDown(engine::ui::PointerEventData&) {
  if (auto* b = bs.get()) b->OnPress();
}

void UIEvtListener::onPointerUp(engine::ui::PointerEventData&) {
  if (auto* b = bs.get()) b->OnUp();
}

void UIEvtListener::onDestroy() {
  onClick = nullptr;
  sound.reset();
  bs.reset();
}
