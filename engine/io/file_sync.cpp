#include "engine/io/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>

#include "engine/io/background.h"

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

FileStatus SyncFiles(const std::vector<std::string>& files, const std::set<std::string>& created) {
  if (files.empty() && created.empty()) return {};
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    if (HookSlot())
      return HookSlot()(files, std::vector<std::string>(created.begin(), created.end()));
  }
  const std::string& any = files.empty() ? *created.begin() : files.front();
  // One writeback of the whole file system is far cheaper than a journal commit per file.
  int fd = ::open(FolderOf(any).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    int rc = ::syncfs(fd);
    int err = errno;
    ::close(fd);
    if (rc == 0) return {};
    if (err != ENOSYS) {
      FileStatus s = FileStatus::fromErrno(err, "sync " + FolderOf(any), true);
      if (s.error == FileError::IoError) s.error = FileError::WriteFailed;
      return s;
    }
  }
  // Each folder given makes the names in it durable, those of the folders below it
  // included, which a sync of the files and their own folders alone leaves to chance.
  std::set<std::string> folders = created;
  for (const auto& f : files) {
    if (auto s = SyncPath(f, false); !s && s.error != FileError::NotFound) return s;
    folders.insert(FolderOf(f));
  }
  for (const auto& d : folders)
    if (auto s = SyncPath(d, true); !s && s.error != FileError::NotFound) return s;
  return {};
}

// Starts the writeback of each file's data without waiting. Errors are left to the sync:
// the system keeps a failed writeback for the next sync to report.
void PushFiles(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
  }
}

}  // namespace

struct SyncBatch::Shared {
  std::atomic<bool> running{false};
  FileStatus result;  // written by the sync before `running` falls
  std::atomic<bool> pushing{false};
};

SyncBatch::SyncBatch() : shared_(std::make_shared<Shared>()) {}

// A sync still running finishes on its own; it holds its own share of the state.
SyncBatch::~SyncBatch() = default;

void SyncBatch::addFolder(const std::string& path) {
  folders_.insert(path);
}

void SyncBatch::add(const std::string& path, int64_t bytes) {
  files_.push_back(path);
  const auto now = std::chrono::steady_clock::now();
  if (bytesSincePush_ == 0) gatherStart_ = now;
  bytesSincePush_ += bytes;
  if (bytesSincePush_ < kPushBytes || shared_->pushing.load(std::memory_order_acquire)) return;
  const bool fast = now - gatherStart_ < kPushWithin;
  const size_t from = pushedFiles_;
  bytesSincePush_ = 0;
  pushedFiles_ = files_.size();
  if (!fast) return;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    if (HookSlot()) return;  // the system calls are stood in for: nothing to push to
  }
  std::vector<std::string> batch(files_.begin() + static_cast<long>(from), files_.end());
  shared_->pushing.store(true, std::memory_order_release);
  BackgroundThreads::start(
      [shared = shared_, batch = std::move(batch)] {
        PushFiles(batch);
        shared->pushing.store(false, std::memory_order_release);
      },
      "file push");
}

void SyncBatch::setHook(Hook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(hook);
}

bool SyncBatch::start() {
  if (shared_->running.load(std::memory_order_acquire)) return false;
  shared_->running.store(true, std::memory_order_release);
  BackgroundThreads::start(
      [shared = shared_, files = std::move(files_), folders = std::move(folders_)] {
        shared->result = SyncFiles(files, folders);
        shared->running.store(false, std::memory_order_release);
      },
      "file sync");
  files_.clear();
  folders_.clear();
  pushedFiles_ = 0;
  bytesSincePush_ = 0;
  return true;
}

FileStatus SyncBatch::syncNow() {
  while (shared_->running.load(std::memory_order_acquire)) ::usleep(1000);
  shared_->result = SyncFiles(files_, folders_);
  if (shared_->result) {  // on failure they stay for the next try
    files_.clear();
    folders_.clear();
    pushedFiles_ = 0;
    bytesSincePush_ = 0;
  }
  return shared_->result;
}

bool SyncBatch::finished() const {
  return !shared_->running.load(std::memory_order_acquire);
}

FileStatus SyncBatch::result() const {
  if (!finished()) return {};
  return shared_->result;
}

}  // namespace engine
