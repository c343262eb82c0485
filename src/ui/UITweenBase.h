#pragma once
// What the two UI tweens (UITweenPosition, UITweenScale) have in common: the
// loop mode, the easing, the two ends, the run length, whether they start on
// their own, and the ping-pong phase.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/tween.h"

class UITweenBase : public engine::Component {
 public:
  enum class LoopType { Once = 0, Loop = 1, PingPong = 2 };

  LoopType looptype = LoopType::Once;
  engine::Ease easeType = engine::Ease::Linear;
  engine::Vector3 from{};
  engine::Vector3 to{};
  float duration = 1;
  bool AutoPlay = true;
  // Ping-pong phase: true means the next run goes back to `from`.
  bool f = true;
};
