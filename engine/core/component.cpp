/*
 * Switches a component on and off, owns the tasks it started and keeps its table of message
 * handlers. Switching on an active object updates the current engine's registration first and then
 * runs the callback. Stopping a task goes through detail::resumeTask, which also wakes the tasks
 * waiting for it.
 */
#include "engine/core/component.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

Component::~Component() {
  for (auto& t : tasks_) {
    // The engine's wait queues may still hold this state; the finished flag makes them drop it.
    t->stopped = true;
    t->finished = true;
    t->destroyFrame();
  }
}

Transform* Component::transform() const {
  return gameObject_ ? gameObject_->transform() : nullptr;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::setEnabled(bool on) {
  if (enabled_ == on || isTransform_) return;
  enabled_ = on;
  if (destroyed_ || !gameObject_ || !gameObject_->activeInHierarchy()) return;
  Engine& e = Engine::current();
  if (on && !registered_) {
    // Registered before the callback, so an onEnable that calls setEnabled(false) finds
    // registered_ set and takes the disable branch.
    e.registerComponent(this);
    try {
      onEnable();
    } catch (const std::exception& ex) {
      Log::error(std::string("Exception in onEnable: ") + ex.what());
    }
  } else if (!on && registered_) {
    e.unregisterComponent(this);
    try {
      onDisable();
    } catch (const std::exception& ex) {
      Log::error(std::string("Exception in onDisable: ") + ex.what());
    }
  }
}

TaskHandle Component::startCoroutine(Task task) {
  return TaskHandle(detail::startTask(this, std::move(task)));
}

void Component::stopCoroutine(const TaskHandle& handle) {
  auto s = handle.state();
  if (!s || s->owner.get() != this) return;
  s->stopped = true;
  if (!s->running) detail::resumeTask(s);  // finishes it without resuming the coroutine
}

void Component::stopAllCoroutines() {
  // Moved out first because finishing a task resumes its waiters, which may start tasks here and
  // so change tasks_ during the loop.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& s : tasks) {
    if (s->finished) continue;
    s->stopped = true;
    if (!s->running) detail::resumeTask(s);
  }
  // Tasks that are running right now finish when they suspend; keep them listed until then.
  for (auto& s : tasks)
    if (!s->finished) tasks_.push_back(s);
}

void Component::registerMessage(const std::string& method, MessageHandler handler) {
  messages_[method] = std::move(handler);
}

const Component::MessageHandler* Component::messageHandler(const std::string& method) const {
  auto it = messages_.find(method);
  return it == messages_.end() ? nullptr : &it->second;
}

}  // namespace engine
