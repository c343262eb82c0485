#include "engine/ui/tween.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/rect_transform.h"

namespace {

using namespace engine;

TEST(Tween, EasesStartAtZeroAndEndAtOne) {
  // Relies on the enumerators from Linear to InOutBack being contiguous; an ease added after
  // InOutBack is not covered until the bound moves.
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBack); ++e) {
    EXPECT_NEAR(evaluateEase(static_cast<Ease>(e), 0), 0, 1e-5) << e;
    EXPECT_NEAR(evaluateEase(static_cast<Ease>(e), 1), 1, 1e-5) << e;
  }
  EXPECT_FLOAT_EQ(evaluateEase(Ease::Linear, 0.25f), 0.25f);
  EXPECT_LT(evaluateEase(Ease::InQuad, 0.5f), 0.5f);
  EXPECT_GT(evaluateEase(Ease::OutQuad, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(evaluateEase(Ease::InOutCubic, 0.5f), 0.5f);
}

TEST(Tween, RunsOneCycleInScaledGameTimeThenCompletes) {
  Engine e;  // 1/30 s per frame
  auto* go = GameObject::create("Target");
  Transform* t = go->transform();
  int completions = 0;
  Vector3 atCompletion;
  // The callback samples the scale itself, which proves the end value is applied before completion
  // is reported.
  tween::localScale(t, {2, 2, 2}, 1)->onComplete([&] {
    ++completions;
    atCompletion = t->localScale();
  });
  EXPECT_EQ(t->localScale(), Vector3::one());  // nothing moves in the frame it was made
  for (int i = 0; i < 15; ++i) e.runFrame();
  // 15 frames are 0.5 s of a 1 s tween, so the scale is 1 + 0.5 * (2 - 1) = 1.5.
  EXPECT_NEAR(t->localScale().x, 1.5f, 1e-4);
  setTimeScale(0);  // game time stops: so does the tween
  for (int i = 0; i < 10; ++i) e.runFrame();
  EXPECT_NEAR(t->localScale().x, 1.5f, 1e-4);
  setTimeScale(1);
  for (int i = 0; i < 14; ++i) e.runFrame();
  // The ten frames at time scale 0 do not count: 15 + 14 = 29 frames have run, and the 30th
  // completes the second.
  EXPECT_EQ(completions, 0);
  e.runFrame();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(atCompletion, (Vector3{2, 2, 2}));
  for (int i = 0; i < 5; ++i) e.runFrame();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(e.service<Tweens>().activeCount(), 0u);
}

TEST(Tween, PauseAndResumeAllTweensOfATarget) {
  Engine e;
  auto* a = GameObject::createWithTransform<ui::RectTransform>("A");
  auto* rt = static_cast<ui::RectTransform*>(a->transform());
  auto* other = GameObject::create("B")->transform();
  tween::anchorPos(rt, {30, 0}, 1);
  tween::localScale(rt, {3, 3, 3}, 1);
  tween::localScale(other, {3, 3, 3}, 1);
  e.runFrame();
  EXPECT_EQ(tween::pauseAll(rt), 2);
  for (int i = 0; i < 10; ++i) e.runFrame();
  // Only the frame before the pause moved it: 30 / 30 = 1. The other transform kept going for all
  // 11 frames.
  EXPECT_NEAR(rt->anchoredPosition().x, 1, 1e-4);
  EXPECT_NEAR(other->localScale().x, 1 + 2 * 11 / 30.0f, 1e-4);
  EXPECT_EQ(tween::playAll(rt), 2);
  e.runFrame();
  // Resuming carries on from 1 to 2; the paused time is not caught up.
  EXPECT_NEAR(rt->anchoredPosition().x, 2, 1e-4);
}

TEST(Tween, EndsSilentlyWithItsTarget) {
  Engine e;
  auto* go = GameObject::create("Doomed");
  bool called = false;
  tween::localMove(go->transform(), {5, 0, 0}, 0.1f)->onComplete([&] { called = true; });
  destroy(go);
  // Ten frames far outlast the 0.1 s tween, so a late callback would have shown up.
  for (int i = 0; i < 10; ++i) e.runFrame();
  EXPECT_FALSE(called);
  EXPECT_EQ(e.service<Tweens>().activeCount(), 0u);
}

TEST(Tween, WarningsCanBeSwitchedOff) {
  Engine e;
  auto* go = GameObject::create("Off");
  go->setActive(false);
  LogCapture log;
  tween::localScale(go->transform(), Vector3::one(), 1);
  EXPECT_EQ(log.lines().size(), 2u);  // equal end value, inactive target
  // auto makes a copy here, so the later assignment can restore both flags.
  auto saved = tweenSettings();
  tweenSettings().warnEndValueEqualsStart = false;
  tweenSettings().warnInactiveTarget = false;
  log.clear();
  tween::localScale(go->transform(), Vector3::one(), 1);
  EXPECT_TRUE(log.lines().empty());
  tweenSettings() = saved;
  // No frame has run, so both tweens are still alive, including the one whose end equals its
  // start.
  EXPECT_EQ(tween::killAll(go->transform()), 2);
  // The tween of an inactive target still runs.
  tween::localScale(go->transform(), {2, 2, 2}, 0.1f);
  for (int i = 0; i < 5; ++i) e.runFrame();
  EXPECT_EQ(go->transform()->localScale(), (Vector3{2, 2, 2}));
}

}  // namespace
