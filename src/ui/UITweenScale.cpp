/*
 * Runs a transform's scale to a target and, when the tween ends, lets UITweenLoopStep pick the
 * next run before the completion callback is told. The transform is taken in awake; without it the
 * methods that drive the tween do nothing.
 */
#include "ui/UITweenScale.h"

#include "engine/core/game_object.h"
#include "ui/UITweenLoop.h"

void UITweenScale::awake() {
  trans = transform();
  if (AutoPlay) Scale(to);
}

void UITweenScale::Scale(engine::Vector3 _to) {
  auto* t = trans.get();
  if (!t) return;
  engine::Ref<UITweenScale> self(this);
  engine::tween::localScale(t, _to, duration)->setEase(easeType).onComplete([self] {
    if (auto* s = self.get()) s->OnComplete();
  });
}

void UITweenScale::Reset() {
  auto* t = trans.get();
  if (!t) return;
  // Killed, not paused: a paused run would wake on the next Resume and fight this one.
  engine::tween::killAll(t);
  t->setLocalScale(from);
  Scale(to);
}

void UITweenScale::Pause() {
  if (auto* t = trans.get()) engine::tween::pauseAll(t);
}

void UITweenScale::Resume() {
  if (auto* t = trans.get()) engine::tween::playAll(t);
}

void UITweenScale::OnComplete() {
  // In PingPong with `f` true the run just finished ended at `to`, so the next goes to `from` and
  // `f` turns false.
  UITweenLoopStep(
      looptype, f, gameObject()->activeInHierarchy(), [this] { Scale(to); },
      [this] { Scale(from); },
      [this] {
        if (auto* t = trans.get()) t->setLocalScale(from);
      });
  if (auto cb = mCompleteCallback) cb();
}
