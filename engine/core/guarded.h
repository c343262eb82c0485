#pragma once
// Runs engine callbacks into system code: an exception that leaves one is an
// error line, and the frame loop goes on.
#include <exception>
#include <string>

#include "engine/core/log.h"

namespace engine::detail {

template <class F>
void guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::error(std::string("Exception in ") + what + ": " + e.what());
  } catch (...) {
    Log::error(std::string("Exception in ") + what);
  }
}

}  // namespace engine::detail
