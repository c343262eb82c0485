#pragma once
// Scales a transform with the tween library: once, in a loop (jumping back to
// `from` before each run) or back and forth. Starts on its own unless AutoPlay
// is off; every finished run reaches mCompleteCallback.
#include <functional>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/tween.h"
#include "ui/UITweenBase.h"

class UITweenScale : public UITweenBase {
 public:
  std::function<void()> mCompleteCallback;
  engine::Ref<engine::Transform> trans;

  bool enable() const { return f; }
  void setEnable(bool on) { f = on; }

  void Scale(engine::Vector3 _to);
  // Ends the transform's running tweens, jumps to `from` and runs to `to`.
  void Reset();
  void Pause();
  void Resume();

 protected:
  void awake() override;
  void onDestroy() override { trans.reset(); }

 private:
  void OnComplete();
};
