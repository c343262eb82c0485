/*
 * Wraps the POSIX file calls and turns their errno values into FileStatus through fromErrno().
 * File owns one descriptor and keeps its own position_, handing it to pread and pwrite, so the
 * kernel's file offset plays no part. Files adds whole-file and folder operations; readAll() and
 * writeAll() are built on File, and writeAll() prepares a temporary file and renames it over the
 * target so that readers see the old content or the new.
 */
#include "engine/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace engine {

// EIO counts as WriteFailed just when writing is set; on a read it stays IoError. ENOTDIR joins
// ENOENT because a path that runs through a plain file cannot exist either.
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

// --- File -------------------------------------------------------------------

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& o) noexcept : fd_(o.fd_), position_(o.position_), path_(std::move(o.path_)) {
  // The moved-from object gives up the descriptor; otherwise both destructors would close it, and
  // the second close could hit a file opened since under the same number.
  o.fd_ = -1;
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    position_ = o.position_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

FileStatus File::open(const std::string& path, FileMode mode) {
  // The old file is closed before the new one is tried, so after a failed open this File is
  // closed, not still on its former file.
  if (fd_ >= 0) close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::Read:
      flags |= O_RDONLY;
      break;
    // Creates a missing file but keeps the content of an existing one, which Truncate empties.
    case FileMode::ReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case FileMode::Truncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int fd;
  do fd = ::open(path.c_str(), flags, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileStatus::fromErrno(errno, "open " + path, mode != FileMode::Read);
  struct stat st {};
  // The system lets a folder be opened for reading, so that case is caught here and reported as
  // EISDIR.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FileStatus::fromErrno(EISDIR, "open " + path);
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
  // Offsets past the end are accepted: a read there gets 0 bytes, and a write leaves a gap that
  // reads as zeros.
  if (offset < 0) return FileStatus::fromErrno(EINVAL, "seek " + path_);
  position_ = offset;
  return {};
}

FileStatus File::read(void* buffer, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "read " + path_);
  // Loops because pread may return less than asked. With 10 bytes left and n = 16, the first call
  // gives 10, the next 0, and the result is ok with got = 10; callers must compare got with n to
  // notice the end of the file.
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
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "write " + path_);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd_, static_cast<const char*>(buffer) + done, n - done, position_ + done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return FileStatus::fromErrno(errno, "write " + path_, true);
    }
    // No progress without an error would repeat forever, so it is reported as a full device.
    if (w == 0) return FileStatus::fromErrno(ENOSPC, "write " + path_, true);
    done += static_cast<size_t>(w);
  }
  // Moves on only after the whole buffer is written. After a failure position_ is unchanged though
  // some bytes may be in the file, so a repeated call covers the same range again.
  position_ += static_cast<int64_t>(n);
  return {};
}

FileStatus File::flush() {
  if (fd_ < 0) return FileStatus::fromErrno(EBADF, "flush " + path_);
  if (::fsync(fd_) != 0) {
    // Writes that the cache took but the device refused show up here.
    FileStatus s = FileStatus::fromErrno(errno, "flush " + path_, true);
    if (s.error == FileError::IoError) s.error = FileError::WriteFailed;
    return s;
  }
  return {};
}

FileStatus File::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  // Cleared before the call, so a failed close is not tried again on a number that may already
  // belong to another file.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    return FileStatus::fromErrno(errno, "close " + path_, true);
  return {};
}

// --- Files ------------------------------------------------------------------

bool Files::exists(const std::string& path) {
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
  // The length is just a hint for the allocation. The loop reads until nothing comes, so a file
  // that grows meanwhile, or one that reports size 0 as those in /proc do, is still read to its
  // end.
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

FileStatus Files::readText(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  FileStatus s = readAll(path, bytes);
  // After a failed read this holds the bytes that came before the error.
  out.assign(bytes.begin(), bytes.end());
  return s;
}

FileStatus Files::writeAll(const std::string& path, const void* data, size_t n) {
  // One temporary name per target: a write cut short by a killed process leaves
  // it behind, and the next write of the same file (a release starting again)
  // takes it over instead of leaving another one.
  std::string temp = path + ".writing";
  File f;
  FileStatus s = f.open(temp, FileMode::Truncate);
  if (s) s = f.write(data, n);
  // Must come before the rename: otherwise a power loss could leave the new name pointing at data
  // that never reached the device.
  if (s) s = f.flush();
  FileStatus c = f.close();
  if (s) s = c;
  if (s && ::rename(temp.c_str(), path.c_str()) != 0)
    s = FileStatus::fromErrno(errno, "rename " + temp, true);
  if (!s) ::unlink(temp.c_str());
  return s;
}

FileStatus Files::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FileStatus::fromErrno(errno, "delete " + path);
  return {};
}

FileStatus Files::createFolders(const std::string& path) {
  if (path.empty()) return FileStatus::fromErrno(ENOENT, "create folder");
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then "/a/b" once
    // find() returns npos.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
      return FileStatus::fromErrno(errno, "create folder " + partial, true);
  }
  // mkdir gives EEXIST for a plain file too, so the end result is checked here.
  if (!folderExists(path)) return FileStatus::fromErrno(ENOTDIR, "create folder " + path);
  return {};
}

FileStatus Files::removeAll(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FileStatus::fromErrno(errno, "delete " + path);
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return FileStatus::fromErrno(errno, "delete " + path);
    // Names are gathered and the folder closed before the recursion, so a deep tree does not hold
    // one open descriptor per level.
    std::vector<std::string> children;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") children.push_back(path + "/" + name);
    }
    ::closedir(d);
    // A child that vanished meanwhile is fine; another error stops the work with the remaining
    // children still in place.
    for (auto& c : children)
      if (auto s = removeAll(c); !s && s.error != FileError::NotFound) return s;
    if (::rmdir(path.c_str()) != 0) return FileStatus::fromErrno(errno, "delete " + path);
    return {};
  }
  // Links are removed, never followed.
  if (::unlink(path.c_str()) != 0) return FileStatus::fromErrno(errno, "delete " + path);
  return {};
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
    // This follows links: a link to a folder counts as a folder, and a broken link is listed with
    // the files.
    bool isDir = folderExists(full);
    if ((kind == ListKind::Files && isDir) || (kind == ListKind::Folders && !isDir)) continue;
    names.push_back(name);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  for (auto& n : names) out.push_back(folder + "/" + n);
  return {};
}

FileStatus Files::realPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return FileStatus::fromErrno(errno, "resolve " + path);
  out = resolved;
  std::free(resolved);
  return {};
}

FileStatus Files::identity(const std::string& path, FileIdentity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileStatus::fromErrno(errno, "stat " + path);
  // Inode numbers are unique only within one device, so both are needed. Two paths that lead to
  // the same file, by hard or symbolic link, give the same pair.
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  return {};
}

}  // namespace engine
