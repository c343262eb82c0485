#pragma once
// Screen-fitting registry: design size, resolution factor and notch offset.
#include <cmath>
#include <cstdint>

class SDEFINE {
 public:
  static inline float SCREEN_RATE = 1;
  static inline int32_t LT_OFFSET = 0, LC_OFFSET = 0, LB_OFFSET = 0, CT_OFFSET = 0, CB_OFFSET = 0,
                        RT_OFFSET = 0, RC_OFFSET = 0, RB_OFFSET = 0;
  static inline int32_t mStandWidth = 1080;
  static inline int32_t mStandHeight = 2340;
  static inline float OFFSET = 0;
  static inline bool mUserNotch = false;

  static void InitOffset(int offset) {
    const int scaled = static_cast<int>(std::floor(SCREEN_RATE * static_cast<float>(offset)));
    OFFSET = static_cast<float>(scaled);
    LT_OFFSET = CT_OFFSET = RT_OFFSET = -scaled;
  }
  static void SetNotch(bool notch) { mUserNotch = notch; }
  static bool GetNotch() { return mUserNotch; }
};
