/*
 * Starts coroutine tasks on components and checks in which frame and phase Engine::runFrame
 * resumes them. The bodies record their progress in captured locals, which the test compares after
 * a counted number of frames. Each body is a lambda held in a named variable, because a coroutine
 * made from a lambda reaches its captures through the lambda object, which must still exist at
 * every resumption. Tests that loop over cases build a further Engine per case and run that one
 * instead of the fixture's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

using namespace engine;

namespace {

struct Host : Component {};

class TaskTest : public ::testing::Test {
 protected:
  // Creates the object on the first call and returns the same component afterwards, so tasks
  // started through it share one owner.
  Host* host() {
    if (!host_) host_ = GameObject::create("host")->addComponent<Host>();
    return host_;
  }
  // Runs frames until `done` or `limit` frames; returns the frames run.
  long framesUntil(const bool& done, long limit = 1000) {
    // The flag is taken by reference and read again before each frame, since a task sets it during
    // runFrame. If it is already set the result is 0; a task that never finishes gives the limit
    // instead of a hang.
    long n = 0;
    while (!done && n < limit) {
      engine_.runFrame();
      ++n;
    }
    return n;
  }
  Engine engine_;
  Host* host_ = nullptr;
};

}  // namespace

TEST_F(TaskTest, StartRunsSynchronouslyToFirstWait) {
  std::vector<int> steps;
  auto task = [&]() -> Task {
    steps.push_back(1);
    co_await WaitForNextFrame{};
    steps.push_back(2);
  };
  host()->startCoroutine(task());
  // The first step is there before any frame has run, so whatever a body uses before its first
  // wait must be ready when startCoroutine is called.
  EXPECT_EQ(steps, (std::vector<int>{1}));
  engine_.runFrame();
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

TEST_F(TaskTest, WaitsResumeInTheirPhases) {
  // Order within one frame: update, task phase (next frame), late update, end of frame.
  std::vector<std::string> log;
  struct Probe : Component {
    std::vector<std::string>* log;
    void update() override { log->push_back("update"); }
    void lateUpdate() override { log->push_back("late"); }
  };
  auto* probe = GameObject::create("probe")->addComponent<Probe>();
  // Must be set before the first frame, because update() writes through the pointer without a
  // check.
  probe->log = &log;
  engine_.runFrame();  // probe starts
  // Drops the entries of the warm-up frame, leaving just the two frames in which the task runs.
  log.clear();
  auto task = [&]() -> Task {
    co_await WaitForEndOfFrame{};
    log.push_back("end");
    co_await WaitForNextFrame{};
    log.push_back("next");
    co_await WaitForEndOfFrame{};
    log.push_back("end2");
  };
  host()->startCoroutine(task());
  engine_.runFrame();
  engine_.runFrame();
  // The first frame gives the first three entries. The next-frame wait begun in its end phase then
  // resumes between update and late update of the second frame.
  EXPECT_EQ(log,
            (std::vector<std::string>{"update", "late", "end", "update", "next", "late", "end2"}));
}

TEST_F(TaskTest, WaitForEndOfFrameInsideEndPhaseMeansNextFrame) {
  int ends = 0;
  auto task = [&]() -> Task {
    co_await WaitForEndOfFrame{};
    ++ends;
    // This wait begins while the end phase is running. If the same phase served it, ends would
    // already be 2 after one frame.
    co_await WaitForEndOfFrame{};
    ++ends;
  };
  host()->startCoroutine(task());
  engine_.runFrame();
  EXPECT_EQ(ends, 1);
  engine_.runFrame();
  EXPECT_EQ(ends, 2);
}

TEST_F(TaskTest, SecondsOnTheVirtualClockCountFrames) {
  struct Case {
    bool realtime;
    double seconds, timeScale;
    long frames;
  };
  // At 1/30 s per frame, 0.5 s takes 15 frames. A time scale of 0.5 doubles a scaled wait of 1 s
  // from 30 frames to 60 but leaves the realtime wait at 30. A wait of zero still costs one frame.
  for (Case c : {Case{false, 0.5, 1, 15}, Case{false, 0, 1, 1}, Case{true, 1.0, 0.5, 30},
                 Case{false, 1.0, 0.5, 60}}) {
    Engine e;  // virtual clock, 1/30 s per frame
    setTimeScale(c.timeScale);
    auto* h = GameObject::create("h")->addComponent<Host>();
    bool done = false;
    auto task = [&]() -> Task {
      if (c.realtime)
        co_await WaitForSecondsRealtime{c.seconds};
      else
        co_await WaitForSeconds{c.seconds};
      done = true;
    };
    h->startCoroutine(task());
    long n = 0;
    // The cap lies well above the longest expected wait of 60 frames, so a stuck task shows up as
    // a wrong count.
    while (!done && n < 500) {
      e.runFrame();
      ++n;
    }
    EXPECT_EQ(n, c.frames) << "seconds " << c.seconds << " realtime " << c.realtime;
  }
}

TEST_F(TaskTest, AwaitsOperationsAndOtherTasks) {
  auto op = std::make_shared<AsyncOperation>();
  std::vector<std::string> log;
  auto child = [&]() -> Task {
    co_await WaitForNextFrame{};
    co_await WaitForNextFrame{};
    log.push_back("child done");
  };
  auto parent = [&]() -> Task {
    co_await op;
    log.push_back("op done");
    // The child is awaited directly, without startCoroutine, and begins in the frame that logged
    // "op done". Its two waits then take the next two frames.
    co_await child();
    log.push_back("parent after child");
    auto ready = std::make_shared<AsyncOperation>();
    ready->markDone();
    co_await ready;  // done already: no suspension
    log.push_back("no wait");
  };
  host()->startCoroutine(parent());
  engine_.runFrame();
  EXPECT_TRUE(log.empty());
  op->markDone();
  engine_.runFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"op done"}));
  engine_.runFrame();
  engine_.runFrame();
  // The last three entries fall in one frame: the child's end resumes the parent, and the finished
  // operation does not suspend it.
  EXPECT_EQ(log,
            (std::vector<std::string>{"op done", "child done", "parent after child", "no wait"}));
}

TEST_F(TaskTest, AwaitingATaskHandleResumesRightAfterItEnds) {
  bool childDone = false, parentDone = false;
  auto child = [&]() -> Task {
    co_await WaitForSeconds{0.1};
    childDone = true;
  };
  TaskHandle h = host()->startCoroutine(child());
  auto parent = [&]() -> Task {
    co_await h;
    EXPECT_TRUE(childDone);
    parentDone = true;
  };
  host()->startCoroutine(parent());
  // Stops after the very frame that sets childDone, so no later frame can have resumed the parent.
  framesUntil(childDone);
  EXPECT_TRUE(parentDone);  // same frame
  EXPECT_FALSE(h.running());
}

TEST_F(TaskTest, OwnershipEndsTasks) {
  // Disabling the component does not stop its task; deactivating or destroying the object does.
  struct Case {
    const char* what;
    bool keepsRunning;
  };
  for (Case c : {Case{"disable", true}, Case{"deactivate", false}, Case{"destroy", false},
                 Case{"deactivate parent", false}}) {
    Engine e;
    auto* parent = GameObject::create("p");
    auto* h = GameObject::create("h", parent->transform())->addComponent<Host>();
    int ticks = 0;
    bool destroyed = false;
    // Lives inside the coroutine frame, so its destructor reveals when that frame is released. The
    // endless loop below never gets there by itself.
    struct Guard {
      bool* flag;
      ~Guard() { *flag = true; }
    };
    auto task = [&]() -> Task {
      Guard g{&destroyed};
      for (;;) {
        co_await WaitForNextFrame{};
        ++ticks;
      }
    };
    TaskHandle t = h->startCoroutine(task());
    e.runFrame();
    std::string what = c.what;
    if (what == "disable") h->setEnabled(false);
    if (what == "deactivate") h->gameObject()->setActive(false);
    if (what == "destroy") destroyImmediate(h->gameObject());
    if (what == "deactivate parent") parent->setActive(false);
    e.runFrame();
    e.runFrame();
    // One tick comes from the frame before the change; the two frames after it add two more if the
    // task is still running.
    EXPECT_EQ(ticks, c.keepsRunning ? 3 : 1) << c.what;
    EXPECT_EQ(t.running(), c.keepsRunning) << c.what;
    EXPECT_EQ(destroyed, !c.keepsRunning) << c.what;  // the coroutine frame is released at once
  }
}

TEST_F(TaskTest, CannotStartOnInactiveObjectAndExceptionsEndOnlyTheirTask) {
  LogCapture capture;
  auto* h = host();
  h->gameObject()->setActive(false);
  bool ran = false;
  auto task = [&]() -> Task {
    ran = true;
    co_return;
  };
  // The refused start still returns a handle, one that is not running, and the body is not entered
  // even as far as its first statement.
  EXPECT_FALSE(h->startCoroutine(task()).running());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(capture.contains("inactive"));

  h->gameObject()->setActive(true);
  auto thrower = []() -> Task {
    // The wait moves the throw into a later runFrame, so the exception does not arise inside
    // startCoroutine.
    co_await WaitForNextFrame{};
    throw std::runtime_error("boom");
  };
  int other = 0;
  auto counter = [&]() -> Task {
    for (int i = 0; i < 3; ++i) {
      co_await WaitForNextFrame{};
      ++other;
    }
  };
  h->startCoroutine(thrower());
  h->startCoroutine(counter());
  for (int i = 0; i < 3; ++i) engine_.runFrame();
  // The thrower fails in the first of three frames, yet the counter on the same component must
  // tick in all of them.
  EXPECT_EQ(other, 3);
  EXPECT_TRUE(capture.contains("boom"));
}

TEST_F(TaskTest, TasksOnPersistentObjectsSurviveSceneLoads) {
  engine_.scenes().registerScene("next", [] {});
  auto* keeper = GameObject::create("keeper");
  dontDestroyOnLoad(keeper);
  auto* h = keeper->addComponent<Host>();
  int steps = 0;
  auto task = [&]() -> Task {
    // The owner has to be persistent: the load would otherwise destroy it, and the task waiting
    // for the load would end with it.
    co_await engine_.scenes().loadScene("next");
    ++steps;
    co_await WaitForNextFrame{};
    ++steps;
  };
  h->startCoroutine(task());
  engine_.runFrame();  // the load completes at the end of this frame
  EXPECT_EQ(steps, 0);
  engine_.runFrame();
  EXPECT_EQ(steps, 1);
  engine_.runFrame();
  EXPECT_EQ(steps, 2);
}
