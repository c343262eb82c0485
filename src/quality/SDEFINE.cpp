/*
 * Turns the launch screen's size and the notch height into the scale and offsets that anchors
 * read. The state is static and shared: InitOffset only stores new values, and live anchors take
 * them up at the next SetNotch, which calls back into each registered node.
 */
#include "quality/SDEFINE.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/rect_transform.h"
#include "base/GlobalUtil.h"

// Twice OFFSET, once for each end: an OFFSET of 90 on a 2340-high screen gives 180 / 2340, about
// 0.077.
float SDEFINE::OFFSET_SCALE() {
  int h = GlobalUtil::DeviceDefaultScreenHeight();
  // Before the screen is measured there is nothing to make room in.
  return h == 0 ? 0.0f : OFFSET * 2 / static_cast<float>(h);
}

void SDEFINE::AddNode(S_Base* node) {
  if (!node) return;
  for (auto& n : mNodeList)
    if (n.get() == node) return;
  mNodeList.emplace_back(node);
}

void SDEFINE::RemoveNode(S_Base* node) {
  // Also drops handles whose anchor no longer exists.
  std::erase_if(mNodeList, [node](const engine::Ref<S_Base>& n) { return !n || n.get() == node; });
}

// Only the top row is set, negated so that it moves down: at SCREEN_RATE 1, 88.7 gives OFFSET 88
// and row offsets of -88.
void SDEFINE::InitOffset(float offset) {
  float v = std::floor(SCREEN_RATE * offset);
  OFFSET = v;
  LT_OFFSET = CT_OFFSET = RT_OFFSET = -static_cast<int>(v);
}

void SDEFINE::SetNotch(bool notch) {
  mUserNotch = notch;
  auto nodes = mNodeList;  // a re-fit may create or destroy anchors
  for (auto& n : nodes)
    if (auto* node = n.get()) node->SuitNotch();
}

float SDEFINE::GetScreenRatio() {
  int w = GlobalUtil::DeviceDefaultScreenWidth();
  int h = GlobalUtil::DeviceDefaultScreenHeight();
  if (GlobalUtil::DeviceIsEditor()) return h == 0 ? 1.0f : 2048.0f / static_cast<float>(h);
  if (w == 0 || h == 0) return 1;
  return static_cast<float>(GlobalUtil::DeviceScreenWidth()) / static_cast<float>(w);
}

float SDEFINE::AspectFactor() {
  int w = GlobalUtil::DeviceDefaultScreenWidth();
  int h = GlobalUtil::DeviceDefaultScreenHeight();
  if (w == 0 || h == 0) return 1;  // not measured yet: treat as the design
  float a = static_cast<float>(h) / static_cast<float>(w);
  float d = 2340.0f / 1080.0f;
  return a / d;
}

void SDEFINE::Suit(engine::ui::RectTransform* rect, bool scale, int offset) {
  if (!scale || !rect) return;
  float k = AspectFactor();
  // Inverting makes taller screens shrink too: 1080 x 2400 gives about 1.026, hence 0.975.
  if (k > 1) k = 1 / k;
  float s = k - OFFSET_SCALE();
  rect->setLocalScale({s, s, 1});
  rect->setAnchoredPosition({0, static_cast<float>(offset)});
}

void SDEFINE::ResetForTests() {
  SCREEN_RATE = 1;
  LT_OFFSET = LC_OFFSET = LB_OFFSET = CT_OFFSET = CB_OFFSET = RT_OFFSET = RC_OFFSET = RB_OFFSET = 0;
  mStandWidth = 1080;
  mStandHeight = 2340;
  OFFSET = 0;
  mUserNotch = false;
  mNodeList.clear();
}
