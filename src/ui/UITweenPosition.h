#pragma once
// Moves a UI element's anchored position with the tween library: once, in a
// loop (jumping back to `from` before each run) or back and forth. Starts on
// its own unless AutoPlay is off; every finished run reaches mCompleteCallback.
#include <functional>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/tween.h"
#include "ui/UITweenBase.h"

namespace engine::ui {
class RectTransform;
}

class UITweenPosition : public UITweenBase {
 public:
  engine::Ref<engine::ui::RectTransform> rect;
  bool setMoving = false;
  engine::Vector3 targetTo{};
  std::function<void()> mCompleteCallback;

  void Move(engine::Vector3 _to);
  // The layout editor's reset: both ends take the element's current local position.
  void Reset();

 protected:
  void start() override;

 private:
  void Run(engine::Vector3 end);
  void OnComplete();
  bool TakeRect();
  bool mReportedNoRect = false;
};
