#pragma once
// Files written without a sync of their own, made durable together at the
// points where progress is recorded.
//
//   engine::SyncBatch batch;
//   out.commit(&batch);            // ReplaceFile: renamed in place, not yet synced
//   ...
//   batch.start();                 // synced on a thread of its own
//   while (!batch.finished()) co_await engine::WaitForNextFrame{};
//   if (!batch.result()) ...       // nothing recorded: the files are written again
//
// A kill at any moment leaves every renamed file whole (the system keeps what
// was written); a power loss may lose what was written since the last sync
// that finished, which is why nothing may record those files as installed
// before then. The sync is one pass over the file system (syncfs), or one
// fsync per file and folder where that call is missing.
//
// A long run of writes does not wait for its end: once kEarlyPassBytes have been
// added since the last pass and none runs, add() starts one, so that the data goes
// to the device while the writing goes on and the pass that records progress has
// only the last stretch left. A failure is kept: a failed pass may have lost data
// that a later pass finds clean, so every later pass of the batch fails too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/files.h"

namespace engine {

class SyncBatch {
 public:
  static constexpr int64_t kEarlyPassBytes = int64_t(128) << 20;

  SyncBatch();
  ~SyncBatch();
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;

  // A file written since the last sync (full path), with the bytes written to it.
  void add(const std::string& path, int64_t bytes = 0);
  // Files added and not yet known to be synced (in a pass that runs included).
  size_t pending() const;

  // Syncs every file added so far on a thread of its own and forgets them; files added
  // meanwhile go to the next pass. A pass asked for while one runs follows it on the same
  // thread.
  void start();
  // Syncs on the calling thread (a pause or a quit, where nothing is drawn), after any
  // pass that runs.
  FileStatus syncNow();
  // True when no pass runs or waits (also before the first).
  bool finished() const;
  // The first failure of any finished pass; ok when none failed.
  FileStatus result() const;

  // Replaces the system calls for every batch (tests that look at the order of syncs and
  // writes); it is called with the files of one pass, possibly on another thread. Empty
  // restores the system calls.
  using Hook = std::function<FileStatus(const std::vector<std::string>& files)>;
  static void setHook(Hook hook);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::vector<std::string> files_;
  int64_t bytesSincePass_ = 0;
};

}  // namespace engine
