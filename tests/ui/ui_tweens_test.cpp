#include <gtest/gtest.h>

#include <vector>

#include "engine/core/log.h"
#include "engine/ui/tween.h"
#include "ui/UITweenPosition.h"
#include "ui/UITweenScale.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

// Runs of 0.1 s: three frames each at 1/30 s per frame.
class UITweensTest : public UiFixture {
 protected:
  UITweensTest() { tweenSettings().warnEndValueEqualsStart = false; }
  ~UITweensTest() override { tweenSettings().warnEndValueEqualsStart = true; }

  UITweenPosition* mover(UITweenPosition::LoopType loop, bool phase = true) {
    elem = rectAt("Mover", root(), 0, 0, 50, 50);
    auto* tw = elem->gameObject()->addComponent<UITweenPosition>();
    tw->looptype = loop;
    tw->f = phase;
    tw->from = {0, 0, 0};
    tw->to = {100, 0, 0};
    tw->duration = 0.1f;
    tw->mCompleteCallback = [this] { ends.push_back(elem->anchoredPosition().x); };
    return tw;
  }
  // Authored values are in place before the object wakes, so it is built inactive.
  UITweenScale* scaler(UITweenScale::LoopType loop, bool phase = true) {
    auto* go = GameObject::create("Scaler", root());
    go->setActive(false);
    auto* tw = go->addComponent<UITweenScale>();
    tw->looptype = loop;
    tw->f = phase;
    tw->from = {1, 1, 1};
    tw->to = {2, 2, 2};
    tw->duration = 0.1f;
    tw->mCompleteCallback = [this, go] { ends.push_back(go->transform()->localScale().x); };
    go->setActive(true);
    return tw;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) e.runFrame();
  }
  size_t tweensOf(const Object* target) { return e.service<Tweens>().of(target).size(); }

  RectTransform* elem = nullptr;
  std::vector<float> ends;
};

TEST_F(UITweensTest, DefaultsRunOnceToTheEndOnStart) {
  auto* tw = mover(UITweenPosition::LoopType::Once);
  frames(20);
  EXPECT_EQ(ends, (std::vector<float>{100}));
  EXPECT_FLOAT_EQ(elem->anchoredPosition().x, 100);
  EXPECT_FALSE(tw->f);
  EXPECT_FALSE(tw->setMoving);
  EXPECT_EQ(tweensOf(elem), 0u);
}

TEST_F(UITweensTest, PingPongGoesBackFirstOrRepeatsTheEndByPhase) {
  struct Case {
    bool phase;
    std::vector<float> firstEnds;
  } cases[] = {
      {true, {100, 0, 100, 0}},     // the run to `to` done, the next goes back to `from`
      {false, {100, 100, 0, 100}},  // phase says `to` again first
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.phase);
    ends.clear();
    auto* tw = mover(UITweenPosition::LoopType::PingPong, c.phase);
    frames(17);  // four runs of three frames, with a frame of start-up each
    ASSERT_GE(ends.size(), 4u);
    ends.resize(4);
    EXPECT_EQ(ends, c.firstEnds);
    destroy(tw->gameObject());
    frames(1);
  }
}

TEST_F(UITweensTest, LoopJumpsTheLocalPositionBackToFrom) {
  // Anchored at the parent's top-left corner, the local and anchored positions differ.
  elem = rectAt("Mover", root(), 0, 0, 50, 50);
  elem->setAnchors({0, 1}, {0, 1});
  auto* tw = elem->gameObject()->addComponent<UITweenPosition>();
  tw->looptype = UITweenPosition::LoopType::Loop;
  tw->from = {10, 20, 0};
  tw->to = {300, -300, 0};
  tw->duration = 0.1f;
  std::vector<Vector3> localAtEnd;
  tw->mCompleteCallback = [&] { localAtEnd.push_back(elem->localPosition()); };
  frames(14);
  ASSERT_GE(localAtEnd.size(), 3u);
  for (auto& p : localAtEnd) EXPECT_EQ(p, (Vector3{10, 20, 0}));
  EXPECT_TRUE(tw->f);
  EXPECT_EQ(tweensOf(elem), 1u);
}

// A loop's completion sets the phase, whatever it was: a loop that started with the phase off
// (a ping-pong switched to a loop after its run to `to`) has it on after its first run.
TEST_F(UITweensTest, ALoopsCompletionSetsThePhase) {
  std::vector<bool> phases;
  auto* mv = mover(UITweenPosition::LoopType::Loop, false);
  mv->mCompleteCallback = [&] { phases.push_back(mv->f); };
  auto* sc = scaler(UITweenScale::LoopType::Loop, false);
  std::vector<bool> scalePhases;
  sc->mCompleteCallback = [&] { scalePhases.push_back(sc->f); };
  EXPECT_FALSE(mv->f);
  EXPECT_FALSE(sc->f);
  frames(12);
  for (const auto* seen : {&phases, &scalePhases}) {
    ASSERT_GE(seen->size(), 2u);
    for (bool phase : *seen) EXPECT_TRUE(phase);
  }
  EXPECT_TRUE(mv->f);
  EXPECT_TRUE(sc->enable());
  // The loop goes on: each run still starts from `from`.
  EXPECT_EQ(tweensOf(elem), 1u);
}

TEST_F(UITweensTest, AnInactiveObjectEndsTheLoopButThePhaseStillFlips) {
  auto* tw = mover(UITweenPosition::LoopType::PingPong, true);
  tw->mCompleteCallback = [&] {
    ends.push_back(elem->anchoredPosition().x);
    if (ends.size() == 2) elem->gameObject()->setActive(false);
  };
  frames(30);
  // The third run (to 100) started before the second report: it ends, flips the phase and
  // starts nothing.
  EXPECT_EQ(ends, (std::vector<float>{100, 0, 100}));
  EXPECT_FALSE(tw->f);
  EXPECT_EQ(tweensOf(elem), 0u);
}

TEST_F(UITweensTest, ScaleCallsBackAfterEveryCompletion) {
  auto* tw = scaler(UITweenScale::LoopType::Loop);
  frames(16);
  ASSERT_GE(ends.size(), 3u);
  for (float s : ends) EXPECT_FLOAT_EQ(s, 1);  // reported after the jump back to `from`
  EXPECT_TRUE(tw->enable());
}

TEST_F(UITweensTest, ACompletionNeverReachesADestroyedComponent) {
  auto* tw = mover(UITweenPosition::LoopType::PingPong);
  frames(2);  // running
  destroy(tw);
  frames(10);
  EXPECT_TRUE(ends.empty());
  EXPECT_FLOAT_EQ(elem->anchoredPosition().x, 100);  // the run itself ended normally
  EXPECT_EQ(tweensOf(elem), 0u);
}

TEST_F(UITweensTest, WithoutAUIRectangleNoRunStarts) {
  LogCapture log;
  auto* go = GameObject::create("Plain", root());
  auto* tw = go->addComponent<UITweenPosition>();
  tw->to = {5, 5, 0};
  frames(2);
  tw->Move({7, 7, 0});
  frames(5);
  EXPECT_EQ(tweensOf(go->transform()), 0u);
  EXPECT_EQ(log.count("UITweenPosition: 'Plain' has no UI rectangle to move"), 1u);
}

TEST_F(UITweensTest, MoveBeforeStartTakesTheOwnRectangle) {
  auto* tw = mover(UITweenPosition::LoopType::Once);
  tw->AutoPlay = false;
  tw->Move({0, 40, 0});
  EXPECT_TRUE(tw->setMoving);
  EXPECT_EQ(tweensOf(elem), 1u);
  frames(6);
  EXPECT_FLOAT_EQ(elem->anchoredPosition().y, 40);
  EXPECT_FALSE(tw->setMoving);
}

TEST_F(UITweensTest, ScaleResetEndsTheEarlierRunsInsteadOfParkingThem) {
  auto* tw = scaler(UITweenScale::LoopType::Once);
  tw->duration = 0.3f;
  tw->Scale({5, 5, 5});  // a second run on the same transform
  frames(2);
  tw->Pause();
  tw->Reset();
  Transform* t = tw->transform();
  EXPECT_EQ(t->localScale(), (Vector3{1, 1, 1}));
  EXPECT_EQ(tweensOf(t), 1u);
  tw->Resume();
  frames(15);
  EXPECT_EQ(ends, (std::vector<float>{2}));
  EXPECT_FLOAT_EQ(t->localScale().x, 2);
}

}  // namespace
}  // namespace uitest
