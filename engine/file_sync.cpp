/*
 * Collects written paths on the owner's thread and syncs them in passes, on a background thread
 * after start() or on the caller's own in syncNow(). Shared holds the running flag, the waiting
 * files and the first failure under its mutex, and the shared_ptr keeps it alive when the batch is
 * destroyed first. files_ and bytesSincePass_ have no lock, so the calls that touch them must come
 * from one thread.
 */
#include "engine/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "engine/background.h"

namespace engine {

namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

SyncBatch::Hook& HookSlot() {
  static SyncBatch::Hook hook;
  return hook;
}

std::string FolderOf(const std::string& path) {
  // "a.txt" gives ".", "/a.txt" gives "/", and "/data/a.txt" gives "/data".
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

FileStatus SyncPath(const std::string& path, bool folder) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileStatus::fromErrno(errno, "sync " + path, true);
  FileStatus s;
  if (::fsync(fd) != 0) {
    s = FileStatus::fromErrno(errno, "sync " + path, true);
    if (s.error == FileError::IoError) s.error = FileError::WriteFailed;
  }
  ::close(fd);
  return s;
}

FileStatus SyncFiles(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // The hook runs with HookMutex held, so it must not call setHook(), and hooked passes run one
    // at a time.
    if (HookSlot()) return HookSlot()(files);
  }
  // One writeback of the whole file system is far cheaper than a journal commit per file.
  int fd = ::open(FolderOf(files.front()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened, or ENOSYS from syncfs, leads to the file-by-file way below.
  if (fd >= 0) {
    int rc = ::syncfs(fd);
    // close() may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    if (rc == 0) return {};
    if (err != ENOSYS) {
      FileStatus s = FileStatus::fromErrno(err, "sync " + FolderOf(files.front()), true);
      if (s.error == FileError::IoError) s.error = FileError::WriteFailed;
      return s;
    }
  }
  std::set<std::string> folders;
  for (const auto& f : files) {
    // A file deleted or renamed away since add() has nothing left to sync, so NotFound is passed
    // over.
    if (auto s = SyncPath(f, false); !s && s.error != FileError::NotFound) return s;
    // The folder's own sync makes a rename in it durable; the set has each folder synced once,
    // after the files.
    folders.insert(FolderOf(f));
  }
  for (const auto& d : folders)
    if (auto s = SyncPath(d, true); !s && s.error != FileError::NotFound) return s;
  return {};
}

}  // namespace

struct SyncBatch::Shared {
  mutable std::mutex mutex;
  bool running = false;              // a thread runs passes
  size_t inPass = 0;                 // files given to the running and the waiting pass
  std::vector<std::string> waiting;  // the pass asked for while one runs
  bool passWaiting = false;
  FileStatus failure;  // the first failed pass

  void finish(const FileStatus& s) {  // with the mutex held
    if (!s && failure) failure = s;
  }
};

SyncBatch::SyncBatch() : shared_(std::make_shared<Shared>()) {}

// A pass still running finishes on its own; it holds its own share of the state.
SyncBatch::~SyncBatch() = default;

void SyncBatch::add(const std::string& path, int64_t bytes) {
  files_.push_back(path);
  bytesSincePass_ += bytes;
  if (bytesSincePass_ >= kEarlyPassBytes && finished()) start();
}

size_t SyncBatch::pending() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return files_.size() + shared_->inPass;
}

void SyncBatch::setHook(Hook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(hook);
}

void SyncBatch::start() {
  bytesSincePass_ = 0;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->inPass += files_.size();
  if (shared_->running) {
    auto& w = shared_->waiting;
    w.insert(w.end(), files_.begin(), files_.end());
    shared_->passWaiting = true;
    files_.clear();
    return;
  }
  shared_->running = true;
  BackgroundThreads::start(
      [shared = shared_, files = std::move(files_)]() mutable {
        for (;;) {
          FileStatus s = SyncFiles(files);
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->finish(s);
          // Subtracted before files is replaced: with 3 files running and 2 waiting, inPass goes
          // from 5 to 2.
          shared->inPass -= files.size();
          // Testing passWaiting and clearing running under one lock leaves no gap: start() either
          // sees a running thread that will take its files, or starts a new one.
          if (!shared->passWaiting) {
            shared->running = false;
            return;
          }
          files = std::move(shared->waiting);
          shared->waiting.clear();
          shared->passWaiting = false;
        }
      },
      "file sync");
  files_.clear();
}

FileStatus SyncBatch::syncNow() {
  while (!finished()) ::usleep(1000);
  // Runs without the lock, since a sync can take long and result() or pending() would block
  // meanwhile.
  FileStatus s = SyncFiles(files_);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->finish(s);
  if (shared_->failure.ok()) {  // on a failure the files stay
    files_.clear();
    bytesSincePass_ = 0;
  }
  return shared_->failure;
}

bool SyncBatch::finished() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return !shared_->running;
}

FileStatus SyncBatch::result() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->failure;
}

}  // namespace engine
