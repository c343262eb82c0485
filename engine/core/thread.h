#pragma once
// Work on a thread of its own.
//
// runDetached starts `work` on a new thread and returns at once; nobody joins
// the thread. An exception that leaves `work` is swallowed, so background work
// can never end the process. The work must not touch the scene graph, the
// preferences or anything else that is for the frame-loop thread only.
#include <functional>

namespace engine {

void runDetached(std::function<void()> work);

}  // namespace engine
