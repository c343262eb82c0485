/*
 * Compares height over width with 2340/1080: 1920 by 1080 gives 1.78, below 2.17, so scalers get
 * 0. Empty references are skipped.
 */
#include "quality/CanvasMatch.h"

#include "engine/ui/canvas.h"
#include "base/GlobalUtil.h"

void CanvasMatch::Match() {
  float aspect = static_cast<float>(GlobalUtil::DeviceScreenHeight()) /
                 static_cast<float>(GlobalUtil::DeviceScreenWidth());
  for (auto& ref : mCanvas)
    if (auto* scaler = ref.get()) scaler->matchWidthOrHeight = aspect < 2340.0f / 1080.0f ? 0 : 1;
}
