/*
 * Wraps the POSIX file calls so that each failure comes back as a status sorted by kind, with
 * fromErrno as the place where errno is sorted. An open file keeps its own position and hands it
 * to pread and pwrite, so the descriptor's kernel offset plays no part. Paths below a root are cut
 * into steps and walked folder by folder through descriptors, a walk shared by File::openBelow and
 * ReplaceFile::open. Replacing a file runs open, write, commit in that order, and Files::writeAll
 * is that sequence in one call. The device hook is the only state shared between File objects, and
 * a mutex guards it.
 */
#include "engine/io/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/io/background.h"
#include "engine/io/file_sync.h"

namespace engine {

// EIO is the code whose kind depends on `writing`: with true it becomes WriteFailed, with false
// IoError. ENOTDIR counts as NotFound because a step of the path that is not a folder means
// nothing can exist below it.
FileStatus FileStatus::fromErrno(int err, const std::string& what, bool writing) {
  FileStatus s;
  s.systemError = err;
  s.message = what + ": " + std::strerror(err);
  if (err == ENOENT || err == ENOTDIR)
    s.error = FileError::NotFound;
  else if (err == ENOSPC || err == EDQUOT || err == EFBIG || (writing && err == EIO))
    s.error = FileError::WriteFailed;
  else
    s.error = FileError::IoError;
  return s;
}

namespace {

// "a/b/c" as its steps; false for an absolute path or an empty, "." or ".." step.
bool SplitBelow(const std::string& relative, std::vector<std::string>& steps) {
  steps.clear();
  size_t start = 0;
  // The test is <= so that a trailing slash is seen: for "a/" start becomes 2, equal to the size,
  // and the empty last step is refused. An empty `relative` is refused the same way in the first
  // round.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string step = relative.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    steps.push_back(std::move(step));
    start = end + 1;
  }
  return !steps.empty();
}

// Opens the folder reached from `root` through the first `n` steps, one step at a time and
// never through a link (errno ELOOP then); missing folders are made when `create`.
// The descriptor, or -1 with errno set.
int OpenFolderBelow(const std::string& root, const std::vector<std::string>& steps, size_t n,
                    bool create) {
  // The root itself is opened without O_NOFOLLOW, so it may be a link. With n == 0 this descriptor
  // is the result.
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir >= 0 && i < n; ++i) {
    const char* step = steps[i].c_str();
    // Each step is looked up from the descriptor of the folder before it, so renaming or swapping
    // a folder already passed cannot redirect the rest of the walk.
    int next = ::openat(dir, step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the entry since the openat above. The second openat then
      // decides whether it is a folder that can be entered.
      if (::mkdirat(dir, step, 0755) != 0 && errno != EEXIST) {
        int err = errno;
        ::close(dir);
        errno = err;
        return -1;
      }
      next = ::openat(dir, step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Saved because fstatat and close may overwrite errno, which the caller reads after a -1.
    int err = errno;
    // With O_DIRECTORY and O_NOFOLLOW together, Linux reports a link as ENOTDIR, just like a plain
    // file. The entry is asked again so that a link can be told apart as ELOOP.
    if (next < 0 && err == ENOTDIR) {
      struct stat st {};
      if (::fstatat(dir, step, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
    }
    ::close(dir);
    // A failed step puts -1 here, which ends the loop and is returned. The parent is closed by
    // then, so no descriptor is left over.
    dir = next;
    errno = err;
  }
  return dir;
}

// Writes all n bytes at `offset`, retrying short writes; a write that makes no progress is a full
// device.
FileStatus writeFullyAt(int fd, const void* data, size_t n, int64_t offset,
                        const std::string& path) {
  // Checked before the loop, since a write of 0 bytes would otherwise succeed on a closed file.
  if (fd < 0) return FileStatus::fromErrno(EBADF, "write " + path);
  size_t done = 0;
  while (done < n) {
    // With n = 10 and offset = 100, a first write of 4 bytes is followed by one of 6 bytes at 104.
    // The caller's position is not touched here; it moves on only after full success.
    ssize_t w = ::pwrite(fd, static_cast<const char*>(data) + done, n - done, offset + done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return FileStatus::fromErrno(errno, "write " + path, true);
    }
    if (w == 0) return FileStatus::fromErrno(ENOSPC, "write " + path, true);
    done += static_cast<size_t>(w);
  }
  return {};
}

// The open(2) access and creation flags of a mode.
int AccessFlags(FileMode mode) {
  switch (mode) {
    case FileMode::Read:
      return O_RDONLY;
    case FileMode::ReadWrite:
      return O_RDWR | O_CREAT;
    case FileMode::Truncate:
      return O_RDWR | O_CREAT | O_TRUNC;
  }
  // Reached only by a value outside the enum; read-only neither creates nor empties a file.
  return O_RDONLY;
}

}  // namespace

// --- File -------------------------------------------------------------------

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& o) noexcept : fd_(o.fd_), position_(o.position_), path_(std::move(o.path_)) {
  // Without this both objects would close the same descriptor, and the second close could hit an
  // unrelated file that had been given the number since.
  o.fd_ = -1;
}

File& File::operator=(File&& o) noexcept {
  // Moving a File onto itself would otherwise close its descriptor and then mark it as not open.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    position_ = o.position_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

// A file still open is closed first and the result of that close is dropped. The members are set
// only after every check has passed, so a failed open leaves the File closed, with path() still
// naming the earlier file.
FileStatus File::open(const std::string& path, FileMode mode) {
  if (fd_ >= 0) close();
  int flags = O_CLOEXEC | AccessFlags(mode);
  int fd;
  do fd = ::open(path.c_str(), flags, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileStatus::fromErrno(errno, "open " + path, mode != FileMode::Read);
  struct stat st {};
  // A folder can be opened read-only without an error, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FileStatus::fromErrno(EISDIR, "open " + path);
  }
  fd_ = fd;
  position_ = 0;
  path_ = path;
  return {};
}

FileStatus File::openBelow(const std::string& root, const std::string& relative, FileMode mode) {
  if (fd_ >= 0) close();
  const std::string path = root + "/" + relative;
  const bool writing = mode != FileMode::Read;
  std::vector<std::string> steps;
  if (!SplitBelow(relative, steps)) return FileStatus::fromErrno(EINVAL, "open " + path);
  // size() - 1 cannot wrap, because SplitBelow succeeds only with at least one step. For
  // "a/b/c.txt" this opens "a/b", and the file name is left for the openat below.
  int dir = OpenFolderBelow(root, steps, steps.size() - 1, writing);
  if (dir < 0) return FileStatus::fromErrno(errno, "open " + path, writing);
  // O_NOFOLLOW covers the last step, where a link fails with ELOOP; the folder walk has dealt with
  // the steps before it.
  int flags = O_CLOEXEC | O_NOFOLLOW | AccessFlags(mode);
  int fd;
  do fd = ::openat(dir, steps.back().c_str(), flags, 0644);
  while (fd < 0 && errno == EINTR);
  int err = errno;
  ::close(dir);
  if (fd < 0) return FileStatus::fromErrno(err, "open " + path, writing);
  struct stat st {};
  // Stricter than open(): pipes, devices and sockets are refused too, not just folders.
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileStatus::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "open " + path);
  }
  fd_ = fd;
  position_ = 0;
  path_ = path;
  return {};
}

int64_t File::length() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

FileStatus File::seek(int64_t offset) {
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "seek " + path_);
  if (offset < 0) return FileStatus::fromErrno(EINVAL, "seek " + path_);
  // No system call is made, so a position past the end is accepted and the file grows only when
  // something is written there.
  position_ = offset;
  return {};
}

// Keeps reading until n bytes are in or the file ends, so got < n on success means the end was
// reached. In a 10-byte file at position 6 with n = 8, got is 4 and the position becomes 10; the
// next call gives 0. On an error `got` may count bytes already stored, but the position has not
// moved.
FileStatus File::read(void* buffer, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "read " + path_);
  while (got < n) {
    ssize_t r = ::pread(fd_, static_cast<char*>(buffer) + got, n - got, position_ + got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return FileStatus::fromErrno(errno, "read " + path_);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  position_ += static_cast<int64_t>(got);
  return {};
}

FileStatus File::write(const void* buffer, size_t n) {
  if (auto s = writeFullyAt(fd_, buffer, n, position_, path_); !s) return s;
  position_ += static_cast<int64_t>(n);
  return {};
}

namespace {

// A static inside a function is built on first use, so a File used while other statics are still
// being set up finds the mutex ready. DeviceHookSlot works the same way and is to be touched only
// with this mutex held.
std::mutex& DeviceHookMutex() {
  static std::mutex m;
  return m;
}

File::DeviceHook& DeviceHookSlot() {
  static File::DeviceHook hook;
  return hook;
}

}  // namespace

void File::setDeviceHook(DeviceHook hook) {
  std::lock_guard<std::mutex> lock(DeviceHookMutex());
  DeviceHookSlot() = std::move(hook);
}

// The hook runs with the mutex held, so calls from different threads do not overlap, and once
// setDeviceHook returns the old hook is no longer running. The mutex is not recursive: a hook must
// not call setDeviceHook, flush() or startWriteback() itself.
void File::seenByHook(DevicePush push, int64_t from) const {
  std::lock_guard<std::mutex> lock(DeviceHookMutex());
  if (DeviceHookSlot()) DeviceHookSlot()(path_, push, from, position_);
}

FileStatus File::flush() {
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "flush " + path_);
  // `from` is 0 because fsync covers the whole file, not just the latest writes.
  seenByHook(DevicePush::Flush, 0);
  if (::fsync(fd_) != 0) {
    // Writes that the cache took but the device refused show up here.
    FileStatus s = FileStatus::fromErrno(errno, "flush " + path_, true);
    // EIO and the storage-full codes are WriteFailed already; this moves the remaining codes over,
    // so that callers can treat them as lost data as well.
    if (s.error == FileError::IoError) s.error = FileError::WriteFailed;
    return s;
  }
  return {};
}

void File::startWriteback(int64_t from) {
  // An empty range must not reach the call below, because sync_file_range takes a length of 0 to
  // mean "up to the end of the file". With from = 100 and position 300 it gets 200 bytes.
  if (fd_ < 0 || position_ <= from) return;
  seenByHook(DevicePush::Writeback, from);
  // Only a hint: where the call is missing, flush() does all of the work.
  ::sync_file_range(fd_, from, position_ - from, SYNC_FILE_RANGE_WRITE);
}

// Closing a File that is not open succeeds. The descriptor is forgotten before the system call and
// the call is not repeated, since Linux releases the number even when close reports an error;
// EINTR therefore counts as closed.
FileStatus File::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    return FileStatus::fromErrno(errno, "close " + path_, true);
  return {};
}

// --- Files ------------------------------------------------------------------

bool Files::exists(const std::string& path) {
  // stat follows links, so a link whose target is gone counts as missing, as does a path that
  // cannot be looked up. fileExists, folderExists and length behave alike.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Files::fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Files::folderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t Files::length(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

FileStatus Files::readAll(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  File f;
  if (auto s = f.open(path, FileMode::Read); !s) return s;
  int64_t len = f.length();
  // The length only sizes the reservation. The loop below reads to the real end, so a file that
  // grows meanwhile, or one that reports length 0 but has content, is still read in full.
  if (len > 0) out.reserve(static_cast<size_t>(len));
  uint8_t buf[65536];
  for (;;) {
    size_t got = 0;
    if (auto s = f.read(buf, sizeof buf, got); !s) return s;
    if (got == 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return {};
}

// The bytes are taken over unchanged, with no decoding. When reading fails part-way, `out` holds
// what was read up to then.
FileStatus Files::readText(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  FileStatus s = readAll(path, bytes);
  out.assign(bytes.begin(), bytes.end());
  return s;
}

FileStatus Files::writeAll(const std::string& path, const void* data, size_t n) {
  size_t slash = path.find_last_of('/');
  // "a/b.txt" gives "a" and "b.txt", "b.txt" gives "." and "b.txt", "/b.txt" gives "/" and
  // "b.txt". The folder serves as the root, so it must exist already and links in it are followed.
  // A path ending in a slash leaves an empty leaf, which open() refuses with EINVAL.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  ReplaceFile out;
  FileStatus s = out.open(folder, leaf);
  if (s) s = out.write(data, n);
  if (s) s = out.commit();
  return s;
}

FileStatus Files::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FileStatus::fromErrno(errno, "delete " + path);
  return {};
}

namespace {
// Shared by setAsideName and removeSetAside. After a change of this text, files set aside under
// the old one would no longer be found.
const char kSetAsideSuffix[] = "\\deleting";
}

std::string Files::setAsideName(const std::string& path) {
  // The backslash keeps it apart from every resource name, as a temporary's does.
  return path + kSetAsideSuffix;
}

FileStatus Files::removeInBackground(const std::string& path) {
  const std::string aside = setAsideName(path);
  // rename replaces a file still waiting under the same set-aside name, so deleting, recreating
  // and deleting a path again works even if the first background delete has not run.
  if (::rename(path.c_str(), aside.c_str()) != 0)
    return FileStatus::fromErrno(errno, "delete " + path);
  // The name is captured by value because the thread may run after this function has returned.
  BackgroundThreads::start([aside] { ::unlink(aside.c_str()); }, "file delete");
  return {};
}

void Files::removeSetAside(const std::string& folder) {
  std::vector<std::string> files;
  if (!list(folder, files, ListKind::Files)) return;
  const std::string suffix = kSetAsideSuffix;
  std::vector<std::string> leftovers;
  // The size test comes first because the subtraction is unsigned and would wrap for a path
  // shorter than the suffix.
  for (auto& f : files)
    if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
      leftovers.push_back(std::move(f));
  if (leftovers.empty()) return;
  BackgroundThreads::start(
      [leftovers = std::move(leftovers)] {
        for (const auto& f : leftovers) ::unlink(f.c_str());
      },
      "file delete");
}

FileStatus Files::createFolders(const std::string& path) {
  if (path.empty()) return FileStatus::fromErrno(ENOENT, "create folder");
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a", then, once no slash is
    // left, the whole "/a/b".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
      return FileStatus::fromErrno(errno, "create folder " + partial, true);
  }
  // EEXIST was accepted above, but it is also what mkdir reports when a file has the name, so the
  // result is checked once more.
  if (!folderExists(path)) return FileStatus::fromErrno(ENOTDIR, "create folder " + path);
  return {};
}

FileStatus Files::removeAll(const std::string& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link to a folder takes the unlink path below and the
  // folder behind it keeps its content.
  if (::lstat(path.c_str(), &st) != 0) return FileStatus::fromErrno(errno, "delete " + path);
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return FileStatus::fromErrno(errno, "delete " + path);
    // The names are gathered and the folder closed before anything is deleted: entries do not
    // change under readdir, and deep trees do not hold one open folder per level. A child that has
    // vanished by its turn is no failure; any other error stops the walk with the rest still in
    // place.
    std::vector<std::string> children;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") children.push_back(path + "/" + name);
    }
    ::closedir(d);
    for (auto& c : children)
      if (auto s = removeAll(c); !s && s.error != FileError::NotFound) return s;
    if (::rmdir(path.c_str()) != 0) return FileStatus::fromErrno(errno, "delete " + path);
    return {};
  }
  // Links are removed, never followed.
  if (::unlink(path.c_str()) != 0) return FileStatus::fromErrno(errno, "delete " + path);
  return {};
}

FileStatus Files::listEntries(const std::string& folder, std::vector<Entry>& out) {
  out.clear();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOTDIR && isLink(folder)) errno = ELOOP;
  if (fd < 0) return FileStatus::fromErrno(errno, "list " + folder);
  // On success the stream owns fd, so only closedir may close it; on failure fd is still ours to
  // close.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return FileStatus::fromErrno(err, "list " + folder);
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Stays Other for pipes, devices and sockets, and for an entry that can no longer be examined.
    EntryKind kind = EntryKind::Other;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode))
        kind = EntryKind::File;
      else if (S_ISDIR(st.st_mode))
        kind = EntryKind::Folder;
      else if (S_ISLNK(st.st_mode))
        kind = EntryKind::Link;
    }
    out.push_back({folder + "/" + name, kind});
  }
  ::closedir(d);  // closes fd
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return {};
}

bool Files::isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// For "a/b", a missing "a" gives Free, a link at "a" gives LinkOnTheWay and a plain file at "a"
// gives NotFolderOnTheWay. A `relative` that SplitBelow refuses is also answered with
// NotFolderOnTheWay.
Files::BelowState Files::inspectBelow(const std::string& root, const std::string& relative) {
  std::vector<std::string> steps;
  if (!SplitBelow(relative, steps)) return BelowState::NotFolderOnTheWay;
  std::string path = root;
  for (size_t i = 0; i < steps.size(); ++i) {
    path += "/" + steps[i];
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return BelowState::Free;  // the rest is made new
    if (i + 1 == steps.size()) return S_ISDIR(st.st_mode) ? BelowState::Folder : BelowState::Free;
    if (S_ISLNK(st.st_mode)) return BelowState::LinkOnTheWay;
    if (!S_ISDIR(st.st_mode)) return BelowState::NotFolderOnTheWay;
  }
  return BelowState::Free;
}

// Works from the root downwards. Once a link is deleted the longer paths no longer lead through
// it, so links inside its former target are not touched.
void Files::removeLinksBelow(const std::string& root, const std::string& relative) {
  std::string path = root;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    path += "/" + relative.substr(start, end - start);
    if (isLink(path)) ::unlink(path.c_str());
    start = end + 1;
  }
}

// --- ReplaceFile --------------------------------------------------------------

std::string ReplaceFile::temporaryName(const std::string& leaf) {
  // Short enough to stay a valid name for the longest leaf; a backslash keeps it apart
  // from every resource name, and one name per target lets a write that starts again
  // take over what a killed one left.
  return leaf.substr(0, 200) + "\\writing";
}

ReplaceFile::~ReplaceFile() {
  discard();
}

// temp_ is set only while a temporary of this object exists, so nothing else is deleted. The
// unlink goes through dir_ and must come before dir_ is closed. Calling this again does nothing.
void ReplaceFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) {
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
    ::close(dir_);
  }
  fd_ = dir_ = -1;
  temp_.clear();
}

FileStatus ReplaceFile::open(const std::string& root, const std::string& relative) {
  discard();
  path_ = root + "/" + relative;
  std::vector<std::string> steps;
  if (!SplitBelow(relative, steps)) return FileStatus::fromErrno(EINVAL, "write " + path_);
  dir_ = OpenFolderBelow(root, steps, steps.size() - 1, true);
  if (dir_ < 0) return FileStatus::fromErrno(errno, "write " + path_, true);
  leaf_ = steps.back();
  // Every folder from the root down to the file's own: their names must be as durable as
  // the file's (a folder made here, or by a write a kill cut short).
  folders_.assign(1, root);
  // For root "/r" and "ui/x/atlas.ab" the list is "/r", "/r/ui", "/r/ui/x".
  for (size_t i = 0; i + 1 < steps.size(); ++i)
    folders_.push_back(folders_.back() + "/" + steps[i]);
  std::string temp = temporaryName(leaf_);
  int fd;
  // One leftover is cleared and the creation tried once more; a second EEXIST is returned as an
  // error instead of looping. Since the name depends only on the target, a target should have one
  // ReplaceFile open at a time.
  for (bool retried = false;; retried = true) {
    do
      fd = ::openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST || retried) break;
    // What a killed write left is ours to replace; whatever it is, it goes, and the new
    // temporary is created afresh, so a link put in its place is never written through.
    ::unlinkat(dir_, temp.c_str(), 0);
  }
  if (fd < 0) {
    // Built before discard(), whose system calls may change errno.
    FileStatus s = FileStatus::fromErrno(errno, "write " + path_, true);
    discard();
    return s;
  }
  fd_ = fd;
  // Set only after the file was created here, so the discard() on the failure path above does not
  // delete an entry this object did not make.
  temp_ = temp;
  position_ = 0;
  return {};
}

// A failed write is not remembered, so commit() would still swap in the partial content. The
// caller has to skip the commit then, as writeAll does.
FileStatus ReplaceFile::write(const void* data, size_t n) {
  if (auto s = writeFullyAt(fd_, data, n, position_, path_); !s) return s;
  position_ += static_cast<int64_t>(n);
  return {};
}

FileStatus ReplaceFile::commit(SyncBatch* batch) {
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "write " + path_);
  FileStatus s;
  // The flush comes before the rename, so the target's name does not move to content that the
  // device may not hold yet. With a batch that work is left to the batch.
  if (!batch && ::fsync(fd_) != 0) {
    s = FileStatus::fromErrno(errno, "flush " + path_, true);
    if (s.error == FileError::IoError) s.error = FileError::WriteFailed;
  }
  int fd = fd_;
  fd_ = -1;
  // Testing s keeps an earlier flush error from being replaced by a later close error.
  if (::close(fd) != 0 && errno != EINTR && s)
    s = FileStatus::fromErrno(errno, "close " + path_, true);
  // rename replaces a link at the target itself, never what it points to.
  if (s && ::renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0)
    s = FileStatus::fromErrno(errno, "rename " + path_, true);
  // After the rename the temporary name is gone and must not be unlinked. After a failure it stays
  // set, so discard() deletes the temporary and the target keeps its old content.
  if (s) temp_.clear();
  if (s && batch) {
    for (const auto& folder : folders_) batch->addFolder(folder);
    // Writing starts at 0 and there is no seek, so the position equals the length of the file.
    batch->add(path_, position_);
  }
  discard();
  return s;
}

FileStatus Files::list(const std::string& folder, std::vector<std::string>& out, ListKind kind) {
  out.clear();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return FileStatus::fromErrno(errno, "list " + folder);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = folder + "/" + name;
    // folderExists follows links, so a link to a folder is listed under Folders, and everything
    // else, broken links included, under Files. listEntries is the one that reports links as such.
    bool isDir = folderExists(full);
    if ((kind == ListKind::Files && isDir) || (kind == ListKind::Folders && !isDir)) continue;
    names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (auto& n : names) out.push_back(folder + "/" + n);
  return {};
}

FileStatus Files::realPath(const std::string& path, std::string& out) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free after copying.
  // On failure `out` keeps its old value.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return FileStatus::fromErrno(errno, "resolve " + path);
  out = resolved;
  std::free(resolved);
  return {};
}

// An inode number can be given to a new file once the old one is deleted, so identities are
// comparable only while the files they came from still exist.
FileStatus Files::identity(const std::string& path, FileIdentity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileStatus::fromErrno(errno, "stat " + path);
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  return {};
}

}  // namespace engine
