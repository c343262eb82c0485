/*
 * Scales a background by the screen's aspect relative to the design, with 1 as the lower limit.
 */
#include "quality/S_BGImage.h"

#include "engine/ui/rect_transform.h"
#include "quality/SDEFINE.h"

void S_BGImage::InitSuit() {
  rect = dynamic_cast<engine::ui::RectTransform*>(transform());
  Suit();
}

void S_BGImage::Suit() {
  auto* r = rect.get();
  if (!r) return;
  float k = SDEFINE::AspectFactor();
  // A 1080 x 2600 screen gives about 1.11; a wider one keeps 1.
  float s = k > 1 ? k : 1;
  r->setLocalScale({s, s, 1});
}
