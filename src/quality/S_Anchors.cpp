/*
 * Connects each anchor's lifetime to the shared fitting code. On creation an anchor looks up its
 * rectangle and fits it, and the registered kinds fit again through SuitNotch. They differ only in
 * the offset they pass and in whether they register.
 */
#include "quality/S_Anchors.h"

#include <cmath>

#include "engine/ui/rect_transform.h"
#include "quality/SDEFINE.h"

namespace {

// Gives null when the object has no UI rectangle; SDEFINE::Suit then does nothing.
engine::ui::RectTransform* ownRect(engine::Component* c) {
  return dynamic_cast<engine::ui::RectTransform*>(c->transform());
}

// The top row's offset: the notch height scaled to the current resolution.
int notchOffset(int anchorOffset) {
  // Offsets are negative, so floor rounds away from zero: -101 at ratio 0.5 becomes -51, a little
  // further down.
  return static_cast<int>(std::floor(SDEFINE::GetScreenRatio() * anchorOffset));
}

}  // namespace

void S_LT::awake() {
  rect = ownRect(this);
  SDEFINE::AddNode(this);
  Suit();
}
void S_LT::Suit() {
  // The flag is checked here, so the corner stays at 0 without a notch whatever LT_OFFSET holds.
  SDEFINE::Suit(rect.get(), true, SDEFINE::mUserNotch ? notchOffset(SDEFINE::LT_OFFSET) : 0);
}
// Unregisters first, so no later notch change reaches this anchor.
void S_LT::onDestroy() {
  SDEFINE::RemoveNode(this);
  rect.reset();
}

void S_RT::awake() {
  rect = ownRect(this);
  SDEFINE::AddNode(this);
  Suit();
}
void S_RT::Suit() {
  SDEFINE::Suit(rect.get(), true, SDEFINE::mUserNotch ? notchOffset(SDEFINE::RT_OFFSET) : 0);
}
void S_RT::onDestroy() {
  SDEFINE::RemoveNode(this);
  rect.reset();
}

void S_CT::awake() {
  rect = ownRect(this);
  SDEFINE::AddNode(this);
  Suit(rect.get(), true);
}
// Without a notch CT_OFFSET is 0 once InitOffset(0) ran, so the offset is always applied.
void S_CT::Suit(engine::ui::RectTransform* r, bool scale) {
  SDEFINE::Suit(r, scale, notchOffset(SDEFINE::CT_OFFSET));
}
void S_CT::SuitNotch() {
  Suit(rect.get(), true);
}
void S_CT::onDestroy() {
  SDEFINE::RemoveNode(this);
  rect.reset();
}

void S_CB::awake() {
  rect = ownRect(this);
  SDEFINE::AddNode(this);
  Suit(rect.get(), true);
}
void S_CB::Suit(engine::ui::RectTransform* r, bool scale) {
  // The bottom row takes the notch shrink but stays at its anchor vertically.
  SDEFINE::Suit(r, scale, 0);
}
void S_CB::SuitNotch() {
  Suit(rect.get(), true);
}
void S_CB::onDestroy() {
  SDEFINE::RemoveNode(this);
  rect.reset();
}

void S_ShrinkOnly::awake() {
  rect = ownRect(this);
  SDEFINE::AddNode(this);
  Suit();
}
void S_ShrinkOnly::Suit() {
  SDEFINE::Suit(rect.get(), true, 0);
}
void S_ShrinkOnly::onDestroy() {
  SDEFINE::RemoveNode(this);
  rect.reset();
}

// Never registers, so it keeps the scale computed from the offsets in force at creation.
void S_CC::awake() {
  rect = ownRect(this);
  if (rect) SDEFINE::Suit(rect.get(), true, 0);
}
