/*
 * Fits an element on creation and, if it follows the notch, again at each SetNotch until it is
 * destroyed.
 */
#include "quality/S_Anchors.h"

#include <cmath>

#include "engine/ui/rect_transform.h"

void S_Anchor::awake() {
  rect = dynamic_cast<engine::ui::RectTransform*>(transform());
  if (mFollowsNotch) SDEFINE::AddNode(this);
  Suit();
}

void S_Anchor::SuitNotch() {
  if (mFollowsNotch) Suit();
}

void S_Anchor::onDestroy() {
  if (mFollowsNotch) SDEFINE::RemoveNode(this);
  rect.reset();
}

void S_Anchor::Suit() {
  SDEFINE::Suit(rect.get(), true, Offset());
}

// The row's offset is the notch height scaled to the current resolution.
int S_Anchor::Offset() const {
  if (!mRowOffset || mWhen == OffsetWhen::Never) return 0;
  if (mWhen == OffsetWhen::WithNotch && !SDEFINE::mUserNotch) return 0;
  // Floor rounds negative offsets away from zero: ratio 0.5 and row offset -89 give -44.5, hence
  // -45.
  return static_cast<int>(std::floor(SDEFINE::GetScreenRatio() * *mRowOffset));
}
