#pragma once
// Background threads for work nobody waits for (deleting a download folder...).
//
//   engine::BackgroundThreads::start([path] { engine::Files::removeAll(path); });
//
// Each call starts one new thread that runs `work` and ends. An exception
// leaving `work` is logged as an error and ends only that thread. The engine
// does not wait for these threads when it ends; waitAll() lets tests and an
// orderly shutdown wait for them. Thread-safe.
#include <functional>
#include <string>

namespace engine {

class BackgroundThreads {
 public:
  static void start(std::function<void()> work, std::string name = "background");
  // Threads started and not yet ended.
  static int running();
  // Waits until none is running; false when `timeoutSeconds` passed first (0: wait forever).
  static bool waitAll(double timeoutSeconds = 0);
};

}  // namespace engine
