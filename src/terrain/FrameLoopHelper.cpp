/*
 * Changes the current engine's frame loop by building or copying a list of systems, editing it and
 * installing the result whole, so a failed insertion leaves the installed loop as it was. Without
 * an engine, adding logs an error and removing quietly does nothing.
 */
#include "terrain/FrameLoopHelper.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/log.h"

bool FrameLoopHelper::AddAfterPostLatePhase(std::function<void()> func, std::type_index sysType) {
  if (!engine::Engine::exists()) {
    engine::Log::error(std::string("No engine to add frame loop system ") + sysType.name());
    return false;
  }
  engine::Engine& e = engine::Engine::current();
  engine::FrameLoop loop;
  bool inserted = false;
  for (const auto& system : e.frameLoop().systems) {
    loop.systems.push_back(system);
    // `inserted` is tested first because the first match moves `func` away; a second match would
    // get an emptied function.
    if (!inserted && system.type == typeid(engine::loop::PostLateUpdate)) {
      loop.systems.push_back({sysType, std::move(func), {}});
      inserted = true;
    }
  }
  if (!inserted) {
    engine::Log::error(std::string("Frame loop has no post-late-update phase to add ") +
                       sysType.name() + " after");
    return false;
  }
  e.setFrameLoop(std::move(loop));
  return true;
}

void FrameLoopHelper::RemoveFromFrameLoop(const std::function<void()>&, std::type_index sysType) {
  if (!engine::Engine::exists()) return;
  engine::Engine& e = engine::Engine::current();
  engine::FrameLoop loop = e.frameLoop();
  std::erase_if(loop.systems, [&](const auto& s) { return s.type == sysType; });
  e.setFrameLoop(std::move(loop));
}
