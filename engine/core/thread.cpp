#include "engine/core/thread.h"

#include <thread>

namespace engine {

void runDetached(std::function<void()> work) {
  try {
    std::thread([work = std::move(work)]() {
      try {
        if (work) work();
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread could be made (resource limits): the work is dropped, as a
    // failure of it would have been.
  }
}

}  // namespace engine
