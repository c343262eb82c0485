/*
 * Checks which callbacks a component gets, and in which order, as it is created, enabled, run,
 * disabled and destroyed. Recorder appends its tag and the callback's name to g_calls, and tests
 * compare that list after a step, often clearing it in between so that only new calls show.
 * Creation and activation call back at once, whereas start and the update calls wait for a frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"

using namespace engine;

namespace {

std::vector<std::string> g_calls;

class Recorder : public Component {
 public:
  explicit Recorder(std::string tag) : tag_(std::move(tag)) {}

 protected:
  void awake() override { g_calls.push_back(tag_ + ".awake"); }
  void onEnable() override { g_calls.push_back(tag_ + ".onEnable"); }
  void start() override { g_calls.push_back(tag_ + ".start"); }
  void update() override { g_calls.push_back(tag_ + ".update"); }
  void lateUpdate() override { g_calls.push_back(tag_ + ".lateUpdate"); }
  void onDisable() override { g_calls.push_back(tag_ + ".onDisable"); }
  void onDestroy() override { g_calls.push_back(tag_ + ".onDestroy"); }
  void onApplicationPause(bool p) override { g_calls.push_back(tag_ + (p ? ".pause" : ".resume")); }
  void onApplicationQuit() override { g_calls.push_back(tag_ + ".quit"); }

 private:
  std::string tag_;
};

class LifecycleTest : public ::testing::Test {
 protected:
  // g_calls is global and outlives each test, so calls left by one would show up in the next.
  void SetUp() override { g_calls.clear(); }
  Engine engine_;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(LifecycleTest, OrderOfCallsOverTwoFramesAndDestruction) {
  auto* go = GameObject::create("a");
  auto* r = go->addComponent<Recorder>("r");
  EXPECT_EQ(g_calls, (Calls{"r.awake", "r.onEnable"}));  // at once on an active object
  g_calls.clear();
  engine_.runFrame();
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"r.start", "r.update", "r.lateUpdate", "r.update", "r.lateUpdate"}));
  g_calls.clear();
  Ref<Recorder> ref(r);
  destroy(go);
  EXPECT_TRUE(ref);  // deferred to the end of the frame
  engine_.runFrame();
  // A destroyed object still gets its full last frame; onDisable and onDestroy follow lateUpdate.
  EXPECT_EQ(g_calls, (Calls{"r.update", "r.lateUpdate", "r.onDisable", "r.onDestroy"}));
  EXPECT_FALSE(ref);
  EXPECT_EQ(GameObject::find("a"), nullptr);
}

TEST_F(LifecycleTest, InactiveObjectDefersAwakeUntilFirstActivation) {
  auto* parent = GameObject::create("parent");
  parent->setActive(false);
  auto* child = GameObject::create("child", parent->transform());
  child->addComponent<Recorder>("c");
  engine_.runFrame();
  EXPECT_TRUE(g_calls.empty());
  parent->setActive(true);
  EXPECT_EQ(g_calls, (Calls{"c.awake", "c.onEnable"}));
  g_calls.clear();
  // Switched off before a frame has run, so start stays pending: the second activation brings
  // onEnable without another awake, and the next frame brings start.
  parent->setActive(false);
  EXPECT_EQ(g_calls, (Calls{"c.onDisable"}));
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"c.onDisable"}));  // no start or update while inactive
  g_calls.clear();
  parent->setActive(true);
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"c.onEnable", "c.start", "c.update", "c.lateUpdate"}));
}

TEST_F(LifecycleTest, DisabledComponentGetsNoFrameCallsAndStartsWhenEnabled) {
  auto* go = GameObject::create("a");
  auto* r = go->addComponent<Recorder>("r");
  // addComponent has already called awake and onEnable, so disabling now adds onDisable; start is
  // put off until the component is enabled and a frame runs.
  r->setEnabled(false);
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"r.awake", "r.onEnable", "r.onDisable"}));
  g_calls.clear();
  r->setEnabled(true);
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"r.onEnable", "r.start", "r.update", "r.lateUpdate"}));
}

TEST_F(LifecycleTest, DestroyImmediateDuringOwnUpdateIsSafe) {
  struct SelfDestroyer : Component {
    // Destroys the object whose update is running. The recorder beside it has already had start,
    // since pending starts come before this update, but its own update never comes.
    void update() override { destroyImmediate(gameObject()); }
    void onDestroy() override { g_calls.push_back("gone"); }
  };
  auto* go = GameObject::create("a");
  go->addComponent<SelfDestroyer>();
  go->addComponent<Recorder>("r");
  engine_.runFrame();
  engine_.runFrame();
  // The second component was disabled with its object before its update ran.
  EXPECT_EQ(g_calls,
            (Calls{"r.awake", "r.onEnable", "r.start", "r.onDisable", "gone", "r.onDestroy"}));
}

TEST_F(LifecycleTest, PauseAndQuitReachEnabledComponentsOfActiveObjects) {
  GameObject::create("a")->addComponent<Recorder>("on");
  GameObject::create("b")->addComponent<Recorder>("off")->setEnabled(false);
  auto* inactive = GameObject::create("c");
  inactive->addComponent<Recorder>("inactive");
  inactive->setActive(false);
  g_calls.clear();
  engine_.setPaused(true);
  engine_.setPaused(false);
  app().quit();
  engine_.runFrame();
  EXPECT_TRUE(engine_.quitRequested());
  // Only the two pause calls at the front and the last call are compared, since the frame may add
  // start and update calls between them.
  Calls tail(g_calls.end() - 1, g_calls.end());
  EXPECT_EQ((Calls{g_calls[0], g_calls[1]}), (Calls{"on.pause", "on.resume"}));
  EXPECT_EQ(tail, (Calls{"on.quit"}));
  EXPECT_EQ(engine_.run({}), 0);  // a quit loop runs no more frames
}

TEST_F(LifecycleTest, EngineDestructionDestroysEverything) {
  {
    // Becomes the current engine while the fixture's is still alive, so the object belongs to it
    // and goes when the scope ends. No frame runs, hence no start.
    Engine inner;
    GameObject::create("a")->addComponent<Recorder>("r");
  }
  EXPECT_EQ(g_calls, (Calls{"r.awake", "r.onEnable", "r.onDisable", "r.onDestroy"}));
}
