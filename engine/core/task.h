#pragma once
// Frame tasks: C++20 coroutines that run across frames.
//
//   engine::Task IStartLaunch() {
//     co_await engine::WaitForEndOfFrame{};
//     ...
//   }
//   startCoroutine(IStartLaunch());   // inside a Component
//
// Rules the system relies on:
// - Starting a task runs it synchronously up to its first wait (or its end).
// - A task belongs to the component that started it. It ends, at once and
//   without resuming, when that component is destroyed or the component's
//   object becomes inactive in the hierarchy. Disabling the component alone
//   does not stop it.
// - Waits, and when the frame loop resumes them (phases in engine/core/engine.h):
//     WaitForEndOfFrame{}        end-of-frame phase of the current frame (of
//                                the next frame if already in that phase)
//     WaitForNextFrame{}         task phase of the next frame
//     WaitForSeconds{s}          task phase of the first frame whose scaled game
//                                time is at least s later (never the same frame)
//     WaitForSecondsRealtime{s}  the same with real (unscaled) time
//     an AsyncOperationPtr       task phase of the first frame it is done in;
//                                no suspension if it is already done
//     a TaskHandle               right after that task ends (in the same frame)
//     a Task                     starts it on the same component and waits for it
// - An exception leaving a task is logged as an error and ends that task only.
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/object.h"

namespace engine {

class Component;
class Task;

struct WaitForEndOfFrame {};
struct WaitForNextFrame {};
struct WaitForSeconds {
  double seconds;
};
struct WaitForSecondsRealtime {
  double seconds;
};

namespace detail {

enum class WaitKind { None, EndOfFrame, NextFrame, GameTime, RealTime, Operation, Task };

struct TaskState : std::enable_shared_from_this<TaskState> {
  std::coroutine_handle<> handle;
  Ref<Component> owner;
  WaitKind wait = WaitKind::None;
  double until = 0;
  long startFrame = 0;
  AsyncOperationPtr operation;
  bool running = false;                             // inside resume()
  bool finished = false;                            // ran to its end, threw, or was stopped
  bool stopped = false;                             // stop requested
  std::vector<std::shared_ptr<TaskState>> waiters;  // tasks awaiting this one
  void destroyFrame();
  ~TaskState() { destroyFrame(); }
};

using TaskStatePtr = std::shared_ptr<TaskState>;

// Scheduler entry points (engine/core/engine.cpp).
void scheduleWait(const TaskStatePtr& state);
TaskStatePtr startTask(Component* owner, Task task);
void resumeTask(const TaskStatePtr& state);

}  // namespace detail

// A running (or finished) frame task; awaitable. Reads as not running once the task ended.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(detail::TaskStatePtr s) : state_(std::move(s)) {}
  bool running() const {
    auto s = state_.lock();
    return s && !s->finished;
  }
  explicit operator bool() const { return running(); }
  detail::TaskStatePtr state() const { return state_.lock(); }

 private:
  std::weak_ptr<detail::TaskState> state_;
};

class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    detail::TaskState* state = nullptr;  // set when started

    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    // Awaiter that records what the task waits for and suspends it.
    struct WaitAwaiter {
      promise_type* promise;
      detail::WaitKind kind;
      double seconds = 0;
      AsyncOperationPtr operation;
      detail::TaskStatePtr other;
      bool await_ready() const noexcept;
      void await_suspend(std::coroutine_handle<>) noexcept;
      void await_resume() const noexcept {}
    };

    WaitAwaiter await_transform(WaitForEndOfFrame) {
      return {this, detail::WaitKind::EndOfFrame, 0, nullptr, nullptr};
    }
    WaitAwaiter await_transform(WaitForNextFrame) {
      return {this, detail::WaitKind::NextFrame, 0, nullptr, nullptr};
    }
    WaitAwaiter await_transform(WaitForSeconds w) {
      return {this, detail::WaitKind::GameTime, w.seconds, nullptr, nullptr};
    }
    WaitAwaiter await_transform(WaitForSecondsRealtime w) {
      return {this, detail::WaitKind::RealTime, w.seconds, nullptr, nullptr};
    }
    template <class Op, class = std::enable_if_t<std::is_base_of_v<AsyncOperation, Op>>>
    WaitAwaiter await_transform(std::shared_ptr<Op> op) {
      return {this, detail::WaitKind::Operation, 0, std::move(op), nullptr};
    }
    WaitAwaiter await_transform(TaskHandle h) {
      return {this, detail::WaitKind::Task, 0, nullptr, h.state()};
    }
    WaitAwaiter await_transform(Task&& child);
  };

  Task(Task&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Task(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // Hands the coroutine over to the scheduler.
  Handle release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  explicit Task(Handle h) : handle_(h) {}
  Handle handle_;
};

}  // namespace engine
