/*
 * Runs each piece of work on a detached thread and keeps the number of running threads in one
 * process-wide State. A thread lowers that number under the mutex once its work has returned or
 * thrown, then wakes whoever sleeps in waitAll() until the number is zero.
 */
#include "engine/io/background.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/log.h"

namespace engine {

namespace {

struct State {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

// Never destroyed: detached threads may still end after static destruction began.
State& state() {
  static State* s = new State();
  return *s;
}

}  // namespace

void BackgroundThreads::start(std::function<void()> work, std::string name) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    // Raised before the thread is made, so a waitAll() right after start() cannot see zero and
    // return early.
    ++s.running;
  }
  std::thread([work = std::move(work), name = std::move(name), &s] {
    try {
      work();
    } catch (const std::exception& e) {
      Log::error("Exception in " + name + " thread: " + e.what());
    } catch (...) {
      Log::error("Exception in " + name + " thread");
    }
    std::lock_guard lock(s.mutex);
    --s.running;
    s.ended.notify_all();
  }).detach();
}

int BackgroundThreads::running() {
  std::lock_guard lock(state().mutex);
  return state().running;
}

bool BackgroundThreads::waitAll(double timeoutSeconds) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto none = [&] { return s.running == 0; };
  if (timeoutSeconds <= 0) {
    s.ended.wait(lock, none);
    return true;
  }
  return s.ended.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), none);
}

}  // namespace engine
