#include "engine/core/task.h"

#include <string>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

void detail::TaskState::destroyFrame() {
  if (handle) {
    auto h = handle;
    handle = {};
    h.destroy();
  }
}

void Task::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::error(std::string("Exception in frame task: ") + e.what());
  } catch (...) {
    Log::error("Exception in frame task");
  }
}

bool Task::promise_type::WaitAwaiter::await_ready() const noexcept {
  switch (kind) {
    case detail::WaitKind::Operation:
      return !operation || operation->isDone();
    case detail::WaitKind::Task:
      return !other || other->finished;
    default:
      return false;
  }
}

void Task::promise_type::WaitAwaiter::await_suspend(std::coroutine_handle<>) noexcept {
  detail::TaskState* s = promise->state;
  s->wait = kind;
  s->until = seconds;
  s->operation = operation;
  if (kind == detail::WaitKind::Task) {
    other->waiters.push_back(s->shared_from_this());
    return;
  }
  detail::scheduleWait(s->shared_from_this());
}

Task::promise_type::WaitAwaiter Task::promise_type::await_transform(Task&& child) {
  Component* owner = state ? state->owner.get() : nullptr;
  detail::TaskStatePtr childState = owner ? detail::startTask(owner, std::move(child)) : nullptr;
  return {this, detail::WaitKind::Task, 0, nullptr, childState};
}

}  // namespace engine
