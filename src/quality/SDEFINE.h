#pragma once
// Screen fitting: the design size, the notch offsets and the registry of the
// live anchor components that follow the notch state.
//
// The interface is designed for a 1080 x 2340 portrait screen. The quality
// manager sets the offsets (InitOffset) and then the notch state (SetNotch),
// which re-fits every registered anchor; anchors created later fit
// themselves with the current values.
#include <vector>

#include "engine/core/object.h"
#include "quality/S_Base.h"

namespace engine::ui {
class RectTransform;
}

class SDEFINE {
 public:
  static inline float SCREEN_RATE = 1;
  static inline int LT_OFFSET = 0;
  static inline int LC_OFFSET = 0;
  static inline int LB_OFFSET = 0;
  static inline int CT_OFFSET = 0;
  static inline int CB_OFFSET = 0;
  static inline int RT_OFFSET = 0;
  static inline int RC_OFFSET = 0;
  static inline int RB_OFFSET = 0;
  static inline int mStandWidth = 1080;
  static inline int mStandHeight = 2340;
  static inline float OFFSET = 0;
  static inline bool mUserNotch = false;
  static inline std::vector<engine::Ref<S_Base>> mNodeList;

  // How much anchored elements shrink to leave room for the notch at both
  // ends of the long side.
  static float OFFSET_SCALE();

  static void AddNode(S_Base* node);
  static void RemoveNode(S_Base* node);
  static void InitOffset(float offset);
  static void SetNotch(bool notch);
  static bool GetNotch() { return mUserNotch; }
  static float GetScreenRatio();
  // The common fitting step: shrink by the aspect difference and the notch,
  // and put the element at (0, offset) on its anchor.
  static void Suit(engine::ui::RectTransform* rect, bool scale, int offset);

  // The long side over the short side of the launch screen, over the design's.
  static float AspectFactor();

  static void ResetForTests();
};
