/*
 * Checks the engine's clocks, its messages by object name and its object handles. The clock tests
 * run frames and read the global time(), once with a virtual step and once against real time. The
 * messaging tests queue text with EngineSendMessage and expect handlers to see it only when a
 * frame runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/messaging.h"

using namespace engine;

TEST(ClockTest, VirtualClockAdvancesAFixedStepWithoutRealTime) {
  EngineOptions o;
  o.virtualStep = 0.25;
  Engine e(o);
  auto begin = std::chrono::steady_clock::now();
  e.run({.maxFrames = 8});
  EXPECT_EQ(time().frameCount, 8);
  EXPECT_DOUBLE_EQ(time().realtimeSinceStartup, 2.0);
  EXPECT_DOUBLE_EQ(time().time, 2.0);
  // Scales game time only: the 0.25 step becomes a deltaTime of 0.125, while realtimeSinceStartup
  // still grows by the full 0.25 to 2.25.
  setTimeScale(0.5);
  e.runFrame();
  EXPECT_DOUBLE_EQ(time().deltaTime, 0.125);
  EXPECT_DOUBLE_EQ(time().realtimeSinceStartup, 2.25);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

TEST(ClockTest, RealClockFollowsWallTimeAndPacesToTheTargetRate) {
  EngineOptions o;
  o.virtualClock = false;
  Engine e(o);
  e.application().setTargetFrameRate(50);
  e.run({.maxFrames = 6});
  // Five paced gaps of 20 ms at least; real time never runs backwards.
  EXPECT_GE(time().realtimeSinceStartup, 0.09);
  EXPECT_GT(time().time, 0.0);

  // The copy keeps the real clock and only lifts the pacing. The first engine is still alive, yet
  // time() now counts the frames of the newer one, hence 3.
  EngineOptions fast = o;
  fast.unthrottled = true;
  Engine f(fast);
  f.run({.maxFrames = 3});
  EXPECT_EQ(time().frameCount, 3);
}

TEST(MessagingTest, MessagesFromOtherThreadsArriveInOrderAtTheStartOfTheNextFrame) {
  Engine e;
  struct Listener : Component {
    std::vector<std::string> got;
    void awake() override {
      registerMessage("OnMsg", [this](const std::string& m) { got.push_back(m); });
    }
  };
  auto* l = GameObject::create("__Listener")->addComponent<Listener>();
  std::thread t([] {
    for (int i = 0; i < 100; ++i)
      EngineSendMessage("__Listener", "OnMsg", std::to_string(i).c_str());
  });
  // Joining first means that all 100 messages have been sent before got is read, so the empty list
  // is not a matter of timing.
  t.join();
  EXPECT_TRUE(l->got.empty());  // nothing is delivered off the main thread
  e.runFrame();
  ASSERT_EQ(l->got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(l->got[i], std::to_string(i));
}

TEST(MessagingTest, ThrowingHandlerIsLoggedAndDeliveryGoesOn) {
  Engine e;
  LogCapture capture;
  struct Listener : Component {
    std::vector<std::string> got;
    void awake() override {
      registerMessage("OnMsg", [this](const std::string& m) {
        if (m == "bad") throw std::runtime_error("handler failed");
        got.push_back(m);
      });
    }
  };
  auto* l = GameObject::create("L")->addComponent<Listener>();
  EngineSendMessage("L", "OnMsg", "bad");
  EngineSendMessage("Nobody", "OnMsg", "lost");
  // Null text reaches the handler as an empty string. It is sent after the throwing and the
  // undeliverable message, so its arrival shows that neither stops the queue.
  EngineSendMessage("L", "OnMsg", nullptr);
  e.runFrame();
  EXPECT_EQ(l->got, (std::vector<std::string>{""}));
  EXPECT_TRUE(capture.contains("handler failed"));
  EXPECT_TRUE(capture.contains("no receiver for Nobody.OnMsg"));
}

TEST(RefTest, HandleReadsNullOnceDestroyed) {
  Engine e;
  auto* go = GameObject::create("x");
  struct C : Component {};
  Ref<C> c(go->addComponent<C>());
  Ref<GameObject> g(go);
  destroy(c.get());
  // destroy waits for the frame to run, so the handle still reads as set; destroyImmediate below
  // clears its handle without a frame.
  EXPECT_TRUE(c);
  e.runFrame();
  EXPECT_FALSE(c);
  EXPECT_TRUE(g);
  destroyImmediate(go);
  EXPECT_FALSE(g);
  EXPECT_EQ(g.get(), nullptr);
}
