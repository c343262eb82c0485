/*
 * Checks when animation events reach the components of an animated object. Each test puts an
 * Animator and message receivers on one object, adds clips by hand and runs whole frames, while
 * the receivers append what they hear to a list owned by the test. The engine steps a virtual
 * clock, so the frame in which an event falls can be worked out exactly. The list is compared in
 * order, which also shows that nothing extra was sent.
 */
#include "engine/core/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

using namespace engine;

namespace {

using Fired = std::vector<std::string>;

// Records "<parameter>@<frame>" for every "Ev" it receives.
struct Receiver : Component {
  Fired* out = nullptr;
  Receiver() {
    // Registered in the constructor, so the handler exists before out is assigned; out must be set
    // before the first event arrives.
    registerMessage("Ev", [this](const std::string& p) {
      out->push_back(p + "@" + std::to_string(time().frameCount));
    });
  }
};

TEST(AnimationTest, EventsFireInTheFrameWhoseAdvancePassesThem) {
  struct Row {
    const char* what;
    std::vector<AnimationEvent> events;
    bool loop;
    float speed;
    // Seconds of game time per frame before speed is applied. At 0.125 an event at 0.45 fires in
    // frame 4, which covers 0.375 to 0.5; at speed 2 a frame covers 0.25, so an event at 0.5 fires
    // in frame 2.
    double step;
    int frames;
    bool active;
    Fired fired;
  };
  const Row rows[] = {
      {"at 0", {{0, "Ev", "s"}}, false, 1, 0.125, 3, true, {"s@1"}},
      {"middle", {{0.45f, "Ev", "m"}}, false, 1, 0.125, 6, true, {"m@4"}},
      {"end, then nothing more",
       {{0, "Ev", "s"}, {1, "Ev", "e"}},
       false,
       1,
       0.125,
       12,
       true,
       {"s@1", "e@8"}},
      {"looping wrap",
       {{1, "Ev", "e"}, {0, "Ev", "s"}},
       true,
       1,
       0.125,
       17,
       true,
       {"s@1", "e@8", "s@8", "e@16", "s@16"}},
      {"long frame",
       {{0.5f, "Ev", "m"}, {0, "Ev", "s"}},
       true,
       1,
       2.6,
       1,
       true,
       {"s@1", "m@1", "s@1", "m@1", "s@1", "m@1"}},
      {"speed 2", {{0.5f, "Ev", "m"}}, false, 2, 0.125, 3, true, {"m@2"}},
      {"outside the clip", {{1.5f, "Ev", "x"}, {-1, "Ev", "y"}}, true, 1, 0.25, 12, true, {}},
      {"inactive object", {{0, "Ev", "s"}, {0.5f, "Ev", "m"}}, true, 1, 0.125, 10, false, {}},
  };
  // A new engine per row starts the frame count again, so the first frame is 1 in each row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EngineOptions o;
    o.virtualStep = row.step;
    Engine e(o);
    Fired fired;
    auto* go = GameObject::create("Hero");
    go->addComponent<Receiver>()->out = &fired;
    auto* animator = go->addComponent<Animator>();
    // Comes first and has an event at 0, so idle@1 in the result would show that play did not
    // switch clips.
    animator->clips.push_back({"idle", 1, false, {{0, "Ev", "idle"}}});
    animator->clips.push_back({"walk", 1, row.loop, row.events});
    animator->speed = row.speed;
    ASSERT_TRUE(animator->play("walk"));
    go->setActive(row.active);
    for (int i = 0; i < row.frames; ++i) e.runFrame();
    EXPECT_EQ(fired, row.fired);
  }
}

TEST(AnimationTest, ReceiversGetTheTextAndAMissingReceiverIsAWarning) {
  Engine e;
  LogCapture log;
  Fired fired;
  auto* go = GameObject::create("Hero");
  go->addComponent<Receiver>()->out = &fired;
  go->addComponent<Receiver>()->out = &fired;
  go->getComponents<Receiver>()[1]->setEnabled(false);  // disabled receivers hear too
  auto* animator = go->addComponent<Animator>();
  // Nothing asked to play: the first clip plays.
  animator->clips.push_back({"walk", 1, false, {{0, "Ev", "step"}, {0, "Nobody", "x"}}});
  GameObject::create("Other")->addComponent<Receiver>()->out = &fired;  // another object: no
  e.runFrame();
  EXPECT_EQ(fired, (Fired{"step@1", "step@1"}));
  EXPECT_TRUE(log.has("AnimationEvent 'Nobody' on object 'Hero' has no receiver"));
  EXPECT_FALSE(animator->play("run"));
  EXPECT_TRUE(log.contains("no clip named 'run'"));
}

TEST(AnimationTest, AReceiverThatStopsTheAnimatorDropsTheFramesOtherEvents) {
  Engine e;
  Fired fired;
  auto* go = GameObject::create("Hero");
  auto* animator = go->addComponent<Animator>();
  struct Stopper : Component {
    Fired* out = nullptr;
    Stopper() {
      registerMessage("Ev", [this](const std::string& p) {
        out->push_back(p);
        // Destroys the animator while it is still sending this frame's events; c is passed in the
        // same frame and must not follow.
        if (p == "b") destroyImmediate(getComponent<Animator>());
      });
    }
  };
  go->addComponent<Stopper>()->out = &fired;
  animator->clips.push_back(
      {"walk", 1, true, {{0.1f, "Ev", "a"}, {0.2f, "Ev", "b"}, {0.3f, "Ev", "c"}}});
  e.runFrame();  // a 1/30 s frame: nothing yet
  setTimeScale(30);
  e.runFrame();  // one second of game time: a, b, then the animator is gone
  // The clip loops, so an animator that lived on would send a and b again here.
  e.runFrame();
  EXPECT_EQ(fired, (Fired{"a", "b"}));
}

}  // namespace
