#pragma once
// Inserts a system into the current engine's frame loop and takes it out again.
#include <functional>
#include <typeindex>

class FrameLoopHelper {
 public:
  // Installs a copy of the frame loop with a system of type `sysType` running
  // `func` right after the first post-late-update (render) system. Without
  // such a system nothing is inserted: an error line, false.
  static bool AddAfterPostLatePhase(std::function<void()> func, std::type_index sysType);
  // Installs a copy of the frame loop without any top-level system of type
  // `sysType`; `func` is not consulted.
  static void RemoveFromFrameLoop(const std::function<void()>& func, std::type_index sysType);
};
