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
// fsync per file and folder where that call is missing. A file's name is only
// as durable as the names of the folders above it, so that per-file pass also
// syncs every folder on the way from the file up to the root it was written
// below (addFolder): a folder made by a release, lost with its name, would
// take the files in it along.
//
// A fast run of writes does not leave all of it to that pass: when kPushBytes
// have been added within kPushWithin, the data of the files added since the
// last push is handed to the device on a thread of its own, without waiting and
// without their metadata, so that it is written while the writing goes on and
// the pass that records progress has little left. Slower writing (a release
// spread over frames) leaves the system time to write back on its own, and a
// push there would only hold the next file creations. A push is only a head
// start: the files stay in the batch, and only a finished sync makes them
// durable or reports a failure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/io/files.h"

namespace engine {

class SyncBatch {
 public:
  SyncBatch();
  ~SyncBatch();
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;

  static constexpr int64_t kPushBytes = int64_t(128) << 20;
  static constexpr std::chrono::milliseconds kPushWithin{500};

  // A file written since the last sync (full path), with the bytes written to it.
  void add(const std::string& path, int64_t bytes = 0);
  // A folder whose entries must be durable with the files (one above a file added, up to
  // the root); a folder added twice is synced once.
  void addFolder(const std::string& path);
  size_t pending() const { return files_.size(); }

  // Syncs every file added so far on a thread of its own and forgets them; files added
  // meanwhile go to the next sync. Only one sync runs at a time: start() while one runs
  // does nothing and answers false.
  bool start();
  // Syncs on the calling thread (a pause or a quit, where nothing is drawn); the files stay
  // in the batch when it fails.
  FileStatus syncNow();
  // True when no sync runs (also before the first).
  bool finished() const;
  // How the last finished sync went.
  FileStatus result() const;

  // Replaces the system calls for every batch (tests that look at the order of syncs and
  // writes); it is called with the files and the folders of one sync (folders sorted, each
  // once), possibly on another thread. Empty restores the system calls.
  using Hook = std::function<FileStatus(const std::vector<std::string>& files,
                                        const std::vector<std::string>& folders)>;
  static void setHook(Hook hook);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::vector<std::string> files_;
  std::set<std::string> folders_;
  size_t pushedFiles_ = 0;  // files_ before this were handed to a push
  int64_t bytesSincePush_ = 0;
  std::chrono::steady_clock::time_point gatherStart_;  // of the bytes since the last push
};

}  // namespace engine
