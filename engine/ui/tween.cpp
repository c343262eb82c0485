/*
 * Animates values from their current state to an end value over time. The functions in the tween
 * namespace read the start through a getter, wrap the setter in a ValueTween and register it with
 * the engine's Tweens service. A frame hook advances the registered tweens by the frame's delta
 * time; each maps its elapsed share through its ease and writes the result through the setter. A
 * tween that ends, by finishing or by being killed, stays in the list until the next sweep, so
 * queries filter on isActive. Creating a tween needs a current engine.
 */
#include "engine/ui/tween.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/rect_transform.h"

namespace engine {

// Progress is limited to 0..1 first, but the result may leave that range: InBack at 0.5 gives
// about -0.088, a short move backwards before the start.
float evaluateEase(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float pi = std::numbers::pi_v<float>;
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1 - std::cos(t * pi / 2);
    case Ease::OutSine:
      return std::sin(t * pi / 2);
    case Ease::InOutSine:
      return -(std::cos(pi * t) - 1) / 2;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1 - std::pow(1 - t, 4.0f);
    case Ease::InOutQuart:
      return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
    case Ease::InExpo:
      // The power alone would give 2^-10 at 0, not 0, so the exponential eases return their end
      // points exactly.
      return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo:
      return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InBack:
      return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack:
      return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
  }
  return t;
}

TweenSettings& tweenSettings() {
  static TweenSettings s;
  return s;
}

// Applies 1 directly, without the ease, so the value lands on its end. The tween is marked done
// before the callback runs, so a kill from inside the callback returns at once. The callback is
// moved to a local first, which keeps it alive during the call.
void Tween::finish() {
  apply(1);
  done_ = completed_ = true;
  if (auto cb = std::move(onComplete_)) cb();
}

void Tween::kill(bool complete) {
  if (done_) return;
  // Completing needs a target to write to; without one the tween just stops and its callback is
  // dropped uncalled.
  if (complete && target_) {
    finish();
    return;
  }
  done_ = true;
  onComplete_ = nullptr;
}

void Tween::advance(float dt) {
  if (done_) return;
  // Tested before the pause, so a paused tween whose target is gone still ends and gets removed.
  if (!target_) {
    kill();
    return;
  }
  if (paused_) return;
  elapsed_ += dt;
  // The frame that reaches the duration finishes the tween, and any time left over is not used.
  // With duration 0.5 and steps of 0.2 that is the third step. A duration of zero or less finishes
  // on the first unpaused step.
  if (duration_ <= 0 || elapsed_ >= duration_) {
    finish();
    return;
  }
  apply(evaluateEase(ease_, elapsed_ / duration_));
}

Tweens::Tweens(Engine& engine) : engine_(engine) {
  // The hook captures this, so the destructor has to remove it before the object goes away.
  hook_ = engine_.addFrameHook(FramePhase::Early,
                               [this] { advance(static_cast<float>(engine_.time().deltaTime)); });
}

Tweens::~Tweens() {
  engine_.removeFrameHook(hook_);
}

void Tweens::add(TweenPtr t) {
  tweens_.push_back(std::move(t));
}

void Tweens::advance(float dt) {
  // The copy also keeps the loop valid when add grows tweens_ from a callback, and holds each
  // tween alive until its turn is over.
  auto running = tweens_;  // completions may add tweens: they start next frame
  for (auto& t : running) t->advance(dt);
  std::erase_if(tweens_, [](const TweenPtr& t) { return !t->isActive(); });
}

std::vector<TweenPtr> Tweens::of(const Object* target) const {
  std::vector<TweenPtr> out;
  for (auto& t : tweens_)
    if (t->isActive() && t->target() == target) out.push_back(t);
  return out;
}

size_t Tweens::activeCount() const {
  return std::count_if(tweens_.begin(), tweens_.end(),
                       [](const TweenPtr& t) { return t->isActive(); });
}

namespace {

template <class T>
T lerp(T a, T b, float f) {
  return a + (b - a) * f;
}

bool targetInactive(Object* target) {
  // A component must be enabled as well as on an active object; a game object only has to be
  // active together with its parents. Other kinds of target never count as inactive.
  if (auto* c = dynamic_cast<Component*>(target)) return !c->isActiveAndEnabled();
  if (auto* g = dynamic_cast<GameObject*>(target)) return !g->activeInHierarchy();
  return false;
}

template <class T>
class ValueTween : public Tween {
 public:
  ValueTween(Object* target, std::function<void(T)> set, T start, T end, float duration)
      : Tween(target, duration), set_(std::move(set)), start_(start), end_(end) {}

 protected:
  // At 1 the stored end value is used as it is, because start + (end - start) can differ from it
  // by a rounding error. Below 0 the interpolation runs past the start.
  void apply(float f) override { set_(f >= 1 ? end_ : lerp(start_, end_, f)); }

 private:
  std::function<void(T)> set_;
  T start_, end_;
};

template <class T>
std::shared_ptr<Tween> make(Object* target, std::function<T()> get, std::function<void(T)> set,
                            T end, float duration) {
  // The start is read once, at creation. A tween made while another is moving the same value
  // therefore begins from wherever that value is now.
  T start = get();
  auto& s = tweenSettings();
  if (s.warnEndValueEqualsStart && start == end)
    Log::warning("tween: the end value equals the current value");
  if (s.warnInactiveTarget && targetInactive(target))
    Log::warning("tween: the target is disabled or inactive");
  auto t = std::make_shared<ValueTween<T>>(target, std::move(set), start, end, duration);
  // Registering does not call the setter; the first write comes when the tween is advanced or
  // completed by kill. The warnings above do not prevent it.
  Engine::current().service<Tweens>().add(t);
  return t;
}

template <class F>
int forTarget(const Object* target, F f) {
  auto* tw = Engine::current().findService<Tweens>();
  if (!tw) return 0;
  // Works on a separate list, because completing a tween can run a callback that adds more; those
  // are neither visited nor counted. The result counts the tweens active at this point.
  auto list = tw->of(target);
  for (auto& t : list) f(*t);
  return static_cast<int>(list.size());
}

}  // namespace

namespace tween {

std::shared_ptr<Tween> to(Object* target, std::function<float()> get,
                          std::function<void(float)> set, float end, float duration) {
  return make<float>(target, std::move(get), std::move(set), end, duration);
}
std::shared_ptr<Tween> to(Object* target, std::function<Vector2()> get,
                          std::function<void(Vector2)> set, Vector2 end, float duration) {
  return make<Vector2>(target, std::move(get), std::move(set), end, duration);
}
std::shared_ptr<Tween> to(Object* target, std::function<Vector3()> get,
                          std::function<void(Vector3)> set, Vector3 end, float duration) {
  return make<Vector3>(target, std::move(get), std::move(set), end, duration);
}

std::shared_ptr<Tween> localScale(Transform* t, Vector3 end, float duration) {
  // Spelling out the std::function types selects the Vector3 overload of to. The lambdas hold a
  // plain pointer, so the setter relies on the target tests in advance and kill.
  return to(t, std::function<Vector3()>([t] { return t->localScale(); }),
            std::function<void(Vector3)>([t](Vector3 v) { t->setLocalScale(v); }), end, duration);
}

std::shared_ptr<Tween> localMove(Transform* t, Vector3 end, float duration) {
  return to(t, std::function<Vector3()>([t] { return t->localPosition(); }),
            std::function<void(Vector3)>([t](Vector3 v) { t->setLocalPosition(v); }), end,
            duration);
}

std::shared_ptr<Tween> anchorPos(ui::RectTransform* rt, Vector2 end, float duration) {
  // Each write works out the anchor reference afresh, so the motion stays relative to the anchors
  // if the parent is resized midway.
  return to(rt, std::function<Vector2()>([rt] { return rt->anchoredPosition(); }),
            std::function<void(Vector2)>([rt](Vector2 v) { rt->setAnchoredPosition(v); }), end,
            duration);
}

int pauseAll(const Object* target) {
  return forTarget(target, [](Tween& t) { t.pause(); });
}
int playAll(const Object* target) {
  return forTarget(target, [](Tween& t) { t.play(); });
}
int killAll(const Object* target, bool complete) {
  // With complete set, values jump to their ends and completion callbacks run inside this call.
  return forTarget(target, [complete](Tween& t) { t.kill(complete); });
}

}  // namespace tween

}  // namespace engine
