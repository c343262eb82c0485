/*
 * Lists a folder tree as relative entries and later copies those entries elsewhere. The listing
 * checks the folder itself first, then a recursive walk appends each directory before its contents
 * and collects an error for each refused entry instead of stopping. The copy replays that order,
 * so a directory is made before the files in it are opened for writing. It stops at the first
 * error, and checks each file's type again because the tree may change between the two calls.
 */
#include "packaged_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace publish {

namespace {

// unique_ptr calls this on every way out of walk, but not for the null pointer of a failed
// opendir.
struct DirFree {
  void operator()(DIR* d) const { closedir(d); }
};

constexpr const char* kNotPlain = "not a plain file (links are not published)";

bool walk(const std::string& dir, const std::string& prefix, std::vector<PackagedEntry>& out,
          std::vector<std::string>& errors) {
  std::unique_ptr<DIR, DirFree> d(::opendir(dir.c_str()));
  if (!d) {
    errors.push_back(dir + ": cannot be listed: " + std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // readdir promises no order; sorting makes the same tree give the same listing.
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const auto& name : names) {
    const std::string path = dir + "/" + name, relative = prefix + name;
    struct stat st;
    if (::fstatat(::dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      errors.push_back(path + ": cannot be read: " + std::strerror(errno));
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      out.push_back({relative, true});
      // &= still makes the recursive call after an earlier failure, so one run reports problems
      // from the whole tree.
      ok &= walk(path, relative + "/", out, errors);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({relative, false});
    } else {
      errors.push_back(path + ": " + kNotPlain);
      ok = false;
    }
  }
  return ok;
}

// Copies one plain file; the source is opened without following a link and without
// waiting on a pipe, and must still be a plain file.
bool copyPlain(const std::string& from, const fs::path& to, std::string& error) {
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here before fstat could
  // refuse it.
  int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = from + ": " + (errno == ELOOP ? kNotPlain : std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = from + ": " + kNotPlain;
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  char buffer[1 << 16];
  ssize_t n = 0;
  while (out && (n = ::read(fd, buffer, sizeof buffer)) > 0) out.write(buffer, n);
  // errno is saved before close can overwrite it. If the output failed first, n is not negative
  // and the flush check reports the error.
  const int readError = n < 0 ? errno : 0;
  ::close(fd);
  if (readError != 0) {
    error = from + ": cannot be read: " + std::strerror(readError);
    return false;
  }
  if (!out.flush()) {
    error = to.string() + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

bool listPackagedFiles(const std::string& folder, std::vector<PackagedEntry>& out,
                       std::vector<std::string>& errors) {
  out.clear();
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    errors.push_back(folder + ": cannot be listed: " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    errors.push_back(folder + ": not a folder (links are not published)");
    return false;
  }
  return walk(folder, "", out, errors);
}

bool copyPackagedFiles(const std::string& folder, const std::vector<PackagedEntry>& entries,
                       const fs::path& to, std::string& error) {
  for (const auto& e : entries) {
    const fs::path target = to / e.relative;
    std::error_code ec;
    if (e.folder) {
      fs::create_directories(target, ec);
      if (ec) {
        error = target.string() + ": cannot be made: " + ec.message();
        return false;
      }
    } else if (!copyPlain(folder + "/" + e.relative, target, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace publish
