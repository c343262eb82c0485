/*
 * Hands a detached thread a job that owns its copy of the path, so the caller's string need not
 * outlive the call.
 */
#include "packs/ThreadDeleteFirstTempResDir.h"

#include "engine/io/files.h"
#include "engine/core/thread.h"

void ThreadDeleteFirstTempResDir::RunDelete() {
  try {
    engine::Files::removeAll(mPath);
  } catch (...) {
  }
}

void ThreadDeleteFirstTempResDir::Start(const std::string& path) {
  engine::runDetached([job = ThreadDeleteFirstTempResDir(path)]() mutable { job.RunDelete(); });
}
