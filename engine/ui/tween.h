#pragma once
// The tween library: animates a value of a target object to an end value over
// a duration, with an easing curve, in scaled game time.
//
//   engine::tween::localScale(tr, {1.05f, 1.05f, 1}, 0.15f)->setEase(engine::Ease::OutQuad);
//   engine::tween::anchorPos(rect, {0, 200}, 1)->onComplete([] { ... });
//
// When tweens advance: the engine service `Tweens` advances every running
// tween by the frame's scaled delta time in the early phase of each frame
// (engine/core/engine.h), before component updates, so update() sees this frame's
// values. A tween created during a frame first moves in the next frame; its
// start value is the value when it is created. It runs one cycle: when its
// elapsed time reaches the duration it writes the end value, ends, and then
// calls its completion callback (which may start new tweens). A duration of
// 0 or less completes in the next frame.
//
// A tween belongs to its target: it ends silently when the target is
// destroyed, and pause/play/kill act on all tweens of one target. Tweens of
// an inactive or disabled target still run; creating one logs a warning
// unless switched off, as does a tween whose end value equals its start.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Engine;
class Transform;
namespace ui {
class RectTransform;
}

enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InExpo,
  OutExpo,
  InOutExpo,
  InBack,
  OutBack,
  InOutBack,
};

// The eased fraction for a time fraction t in [0, 1]; 0 at 0 and 1 at 1.
float evaluateEase(Ease ease, float t);

// Process-wide switches of the library's warnings.
struct TweenSettings {
  bool warnEndValueEqualsStart = true;
  bool warnInactiveTarget = true;
};
TweenSettings& tweenSettings();

class Tween {
 public:
  virtual ~Tween() = default;
  Tween& setEase(Ease e) {
    ease_ = e;
    return *this;
  }
  Tween& onComplete(std::function<void()> cb) {
    onComplete_ = std::move(cb);
    return *this;
  }
  Ease ease() const { return ease_; }
  float duration() const { return duration_; }
  float elapsed() const { return elapsed_; }
  Object* target() const { return target_.get(); }
  // Running or paused, not yet completed or killed.
  bool isActive() const { return !done_; }
  bool isPlaying() const { return !done_ && !paused_; }
  bool isComplete() const { return completed_; }
  void pause() { paused_ = true; }
  void play() { paused_ = false; }
  // Ends the tween; with `complete` it first jumps to the end and calls the callback.
  void kill(bool complete = false);

 protected:
  Tween(Object* target, float duration) : target_(target), duration_(duration) {}
  // Writes the value at eased fraction f.
  virtual void apply(float f) = 0;

 private:
  friend class Tweens;
  void advance(float dt);
  void finish();

  Ref<Object> target_;
  float duration_;
  float elapsed_ = 0;
  Ease ease_ = Ease::Linear;
  bool paused_ = false;
  bool done_ = false;
  bool completed_ = false;
  std::function<void()> onComplete_;
};

using TweenPtr = std::shared_ptr<Tween>;

// The engine service holding the running tweens.
class Tweens {
 public:
  explicit Tweens(Engine& engine);
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  void add(TweenPtr t);
  void advance(float dt);
  // Tweens of `target` that are still active.
  std::vector<TweenPtr> of(const Object* target) const;
  size_t activeCount() const;

 private:
  Engine& engine_;
  int hook_ = 0;
  std::vector<TweenPtr> tweens_;
};

namespace tween {

std::shared_ptr<Tween> to(Object* target, std::function<float()> get,
                          std::function<void(float)> set, float end, float duration);
std::shared_ptr<Tween> to(Object* target, std::function<Vector2()> get,
                          std::function<void(Vector2)> set, Vector2 end, float duration);
std::shared_ptr<Tween> to(Object* target, std::function<Vector3()> get,
                          std::function<void(Vector3)> set, Vector3 end, float duration);

std::shared_ptr<Tween> localScale(Transform* t, Vector3 end, float duration);
std::shared_ptr<Tween> localMove(Transform* t, Vector3 end, float duration);
std::shared_ptr<Tween> anchorPos(ui::RectTransform* rt, Vector2 end, float duration);

// Pause, resume or kill every tween of `target`; each returns how many it touched.
int pauseAll(const Object* target);
int playAll(const Object* target);
int killAll(const Object* target, bool complete = false);

}  // namespace tween

}  // namespace engine
