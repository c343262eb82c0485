/*
 * Checks how a frame is put together from an editable list of systems. The fixture adds hooks for
 * four phases and one component, all of which append their names to g_calls; a test then changes
 * the loop, runs a frame and compares the whole sequence. Tests edit a copy of the loop and hand
 * it back with setFrameLoop, since the copy has no effect until then. The last test covers
 * callbacks that run when an engine is created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

using namespace engine;

namespace {

// Global so that hooks, systems and components can append to one list, which shows their relative
// order; SetUp empties it because it outlives each test.
std::vector<std::string> g_calls;

class Updater : public Component {
 protected:
  void update() override { g_calls.push_back("update"); }
  void lateUpdate() override { g_calls.push_back("lateUpdate"); }
};

struct Custom {};

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    // Each hook owns a std::string copy of its name, since it runs long after this loop's pair is
    // gone.
    for (auto [phase, name] : {std::pair{FramePhase::Early, "early hook"},
                               {FramePhase::Late, "late hook"},
                               {FramePhase::Render, "render hook"},
                               {FramePhase::EndOfFrame, "end hook"}})
      engine_.addFrameHook(phase, [name = std::string(name)] { g_calls.push_back(name); });
    GameObject::create("a")->addComponent<Updater>();
  }
  // The loop with `system` inserted before the top-level system of type `before`.
  FrameLoop insertedBefore(std::type_index before, FrameLoopSystem system) {
    FrameLoop loop = engine_.frameLoop();
    for (auto it = loop.systems.begin(); it != loop.systems.end(); ++it)
      if (it->type == before) {
        // insert invalidates the iterator, so the loop must end here. When no system has the type
        // asked for, the list comes back unchanged and system is dropped.
        loop.systems.insert(it, std::move(system));
        break;
      }
    return loop;
  }
  Engine engine_;
};

using Calls = std::vector<std::string>;

TEST_F(FrameLoopTest, DefaultIsOneSystemPerPhaseInOrder) {
  const std::vector<std::type_index> want = {typeid(loop::Time),           typeid(loop::Messages),
                                             typeid(loop::EarlyUpdate),    typeid(loop::Update),
                                             typeid(loop::Tasks),          typeid(loop::LateUpdate),
                                             typeid(loop::PostLateUpdate), typeid(loop::EndOfFrame),
                                             typeid(loop::Destroy),        typeid(loop::SceneLoad)};
  std::vector<std::type_index> got;
  for (auto& s : engine_.frameLoop().systems) {
    got.push_back(s.type);
    EXPECT_TRUE(s.update) << s.type.name();
    EXPECT_TRUE(s.subSystems.empty()) << s.type.name();
  }
  EXPECT_EQ(got, want);
  engine_.runFrame();
  EXPECT_EQ(g_calls,
            (Calls{"early hook", "update", "lateUpdate", "late hook", "render hook", "end hook"}));
  EXPECT_EQ(engine_.time().frameCount, 1);
}

TEST_F(FrameLoopTest, InsertedSystemRunsInPlaceWithItsSubSystemsAndHooksKeepTheirPhase) {
  // Runs its own update before its children, which follow in list order; a null update is passed
  // over without ending the list, as sub 2 still runs.
  FrameLoopSystem custom{typeid(Custom), [] { g_calls.push_back("custom"); }, {}};
  custom.subSystems.push_back({typeid(Custom), [] { g_calls.push_back("sub 1"); }, {}});
  custom.subSystems.push_back({typeid(Custom), nullptr, {}});  // no update: skipped
  custom.subSystems.push_back({typeid(Custom), [] { g_calls.push_back("sub 2"); }, {}});
  engine_.setFrameLoop(insertedBefore(typeid(loop::EndOfFrame), std::move(custom)));
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"early hook", "update", "lateUpdate", "late hook", "render hook",
                            "custom", "sub 1", "sub 2", "end hook"}));
}

TEST_F(FrameLoopTest, AThrowingSystemIsLoggedAndTheFrameGoesOn) {
  LogCapture log;
  // Placed before Update, so update and the calls after it in the expected list come after the
  // exception was caught.
  engine_.setFrameLoop(insertedBefore(
      typeid(loop::Update), {typeid(Custom), [] { throw std::runtime_error("boom"); }, {}}));
  engine_.runFrame();
  EXPECT_TRUE(log.contains("boom"));
  EXPECT_EQ(g_calls,
            (Calls{"early hook", "update", "lateUpdate", "late hook", "render hook", "end hook"}));
}

TEST_F(FrameLoopTest, ALoopReplacedWhileRunningAppliesFromTheNextFrame) {
  // The system takes itself and the late phase out of the loop in its first run.
  engine_.setFrameLoop(
      insertedBefore(typeid(loop::Update), {typeid(Custom),
                                            [this] {
                                              g_calls.push_back("custom");
                                              FrameLoop l = engine_.frameLoop();
                                              std::erase_if(l.systems, [](auto& s) {
                                                return s.type == typeid(Custom) ||
                                                       s.type == typeid(loop::LateUpdate);
                                              });
                                              // Replaces the loop while this very lambda is
                                              // running from it. The running frame must keep its
                                              // old list, so LateUpdate still runs once, and the
                                              // closure must stay alive until it returns.
                                              engine_.setFrameLoop(std::move(l));
                                            },
                                            {}}));
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"early hook", "custom", "update", "lateUpdate", "late hook",
                            "render hook", "end hook"}));
  g_calls.clear();
  engine_.runFrame();
  // Removing LateUpdate takes the late hook with it, as that hook runs as part of the phase's
  // system, while the render hook is not affected.
  EXPECT_EQ(g_calls, (Calls{"early hook", "update", "render hook", "end hook"}));
}

TEST_F(FrameLoopTest, APhaseSystemRunsAfterThePhaseWorkAndStaysInTheDefaultLoop) {
  EXPECT_TRUE(engine_.addPhaseSystem(typeid(loop::PostLateUpdate),
                                     {typeid(Custom), [] { g_calls.push_back("phase sub"); }, {}}));
  // phase sub comes after the render hook yet before the end hook, which belongs to the phase that
  // follows.
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"early hook", "update", "lateUpdate", "late hook", "render hook",
                            "phase sub", "end hook"}));

  // Going back to the engine's own description keeps it, once.
  engine_.setFrameLoop(engine_.defaultFrameLoop());
  g_calls.clear();
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"early hook", "update", "lateUpdate", "late hook", "render hook",
                            "phase sub", "end hook"}));
}

TEST_F(FrameLoopTest, APhaseTheLoopLacksGetsNothingNow) {
  FrameLoop trimmed = engine_.frameLoop();
  std::erase_if(trimmed.systems, [](auto& s) { return s.type == typeid(loop::LateUpdate); });
  engine_.setFrameLoop(trimmed);
  // Returns false because the current loop has no LateUpdate system to attach to; the frame below
  // then shows no trace of late sub.
  EXPECT_FALSE(engine_.addPhaseSystem(typeid(loop::LateUpdate),
                                      {typeid(Custom), [] { g_calls.push_back("late sub"); }, {}}));
  engine_.runFrame();
  EXPECT_EQ(g_calls, (Calls{"early hook", "update", "render hook", "end hook"}));
}

// Globals, because an installer stays registered for engines created later and could outlive
// locals of the test.
int g_installed = 0;
Engine* g_installedInto = nullptr;

TEST(EngineInstallers, RunForEveryLaterEngineOnceAtItsCreation) {
  Engine before;
  Engine::registerInstaller([](Engine& e) {
    ++g_installed;
    g_installedInto = &e;
  });
  EXPECT_EQ(g_installed, 0) << "an engine made before the registration gets nothing";
  {
    Engine a;
    EXPECT_EQ(g_installed, 1);
    EXPECT_EQ(g_installedInto, &a);
    a.runFrame();
    EXPECT_EQ(g_installed, 1);
  }
  // The registration outlasts a, so this engine is installed into as well and the count reaches 2.
  Engine b;
  EXPECT_EQ(g_installed, 2);
  EXPECT_EQ(g_installedInto, &b);
}

}  // namespace
