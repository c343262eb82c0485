/*
 * Each run is one tween of the anchored position; its end calls OnComplete, which lets
 * UITweenLoopStep choose the next run and then notifies the callback. The rectangle is looked up
 * when first needed, and a missing one is logged once and starts no tween.
 */
#include "ui/UITweenPosition.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/rect_transform.h"
#include "ui/UITweenLoop.h"

bool UITweenPosition::TakeRect() {
  if (!rect) rect = dynamic_cast<engine::ui::RectTransform*>(transform());
  if (rect) return true;
  if (!mReportedNoRect) {
    mReportedNoRect = true;
    engine::Log::error("UITweenPosition: '" + gameObject()->name() +
                       "' has no UI rectangle to move");
  }
  return false;
}

void UITweenPosition::start() {
  TakeRect();
  if (AutoPlay) Run(to);
}

void UITweenPosition::Move(engine::Vector3 _to) {
  setMoving = true;
  Run(_to);
}

void UITweenPosition::Reset() {
  from = to = transform()->localPosition();
}

void UITweenPosition::Run(engine::Vector3 end) {
  targetTo = end;
  if (!TakeRect()) return;
  engine::Ref<UITweenPosition> self(this);
  // The tween's callback tests its Ref, so a run ending after this component has gone does
  // nothing.
  engine::tween::anchorPos(rect.get(), {end.x, end.y}, duration)
      ->setEase(easeType)
      .onComplete([self] {
        if (auto* s = self.get()) s->OnComplete();
      });
}

void UITweenPosition::OnComplete() {
  UITweenLoopStep(
      looptype, f, gameObject()->activeInHierarchy(), [this] { Run(to); }, [this] { Run(from); },
      [this] { transform()->setLocalPosition(from); });
  setMoving = false;
  // Called through a copy, so the callback may replace mCompleteCallback while it runs.
  if (auto cb = mCompleteCallback) cb();
}
