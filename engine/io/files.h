#pragma once
// File access for system code: files, folders and an open-file handle.
//
// Nothing here throws. Every operation that can fail answers a FileStatus
// whose `error` tells the kinds apart:
//   NotFound     the file or folder (or a parent folder) does not exist
//   WriteFailed  data could not be written or flushed: storage full, quota,
//                file too large, device error while writing
//   IoError      anything else (access denied, not a folder, read error...)
// `message` is a line for the log ("<operation> <path>: <reason>").
//
//   engine::File f;
//   if (auto s = f.open(path, engine::FileMode::ReadWrite); !s) log(s.message);
//   f.seek(f.length());   // append after what a previous attempt wrote
//   if (auto s = f.write(buf, n); s.error == engine::FileError::WriteFailed) ...
//   f.flush();            // reaches the storage device before it returns
//   f.close();
//
// Files' functions may be called from any thread; one File is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class SyncBatch;

enum class FileError { None, NotFound, WriteFailed, IoError };

struct FileStatus {
  FileError error = FileError::None;
  int systemError = 0;  // errno, 0 when none
  std::string message;
  bool ok() const { return error == FileError::None; }
  explicit operator bool() const { return ok(); }
  static FileStatus fromErrno(int err, const std::string& what, bool writing = false);
};

enum class FileMode {
  Read,       // existing file, read only
  ReadWrite,  // read and write; created when missing, never truncated
  Truncate,   // read and write; created when missing, emptied when present
};

// An open file. Moves, does not copy; closes itself when destroyed (without flushing to the
// device).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  FileStatus open(const std::string& path, FileMode mode);
  // Opens `root` + "/" + `relative` without following a link anywhere below `root`: a link on
  // the way (or at the end) fails with systemError ELOOP. Modes that create the file also
  // create its missing folders.
  FileStatus openBelow(const std::string& root, const std::string& relative, FileMode mode);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Current length of the open file; -1 when it is not open or cannot be asked.
  int64_t length() const;
  int64_t position() const { return position_; }
  FileStatus seek(
      int64_t offset);  // from the start; past the end is allowed (a write fills the gap)
  // Reads up to n bytes at the position; `got` is 0 at the end of the file.
  FileStatus read(void* buffer, size_t n, size_t& got);
  // Writes all n bytes at the position, or fails; after a failure the position stays where it
  // was, while part of the bytes may already be in the file.
  FileStatus write(const void* buffer, size_t n);
  // Makes everything written so far durable on the storage device (fsync).
  FileStatus flush();
  // Starts writing the bytes from `from` up to the position to the device and returns without
  // waiting, so that a later flush() has little left to do.
  void startWriteback(int64_t from);
  // Closes; an error the system reports on close is a write failure.
  FileStatus close();

  // Sees every flush() and startWriteback() of every File, on the calling thread, before the
  // system call (tests of when written data is pushed to the device); `to` is the position.
  // Empty: none.
  enum class DevicePush { Writeback, Flush };
  using DeviceHook =
      std::function<void(const std::string& path, DevicePush push, int64_t from, int64_t to)>;
  static void setDeviceHook(DeviceHook hook);

 private:
  void seenByHook(DevicePush push, int64_t from) const;
  int fd_ = -1;
  int64_t position_ = 0;
  std::string path_;
};

// What a path names on its device, links followed: two paths with equal identities reach the
// same file or folder, which lets a walk over folders notice one it has been in already.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The new content of one file, swapped in whole. The bytes go to a temporary file beside the
// target, created afresh (never through a link, never over another file: O_CREAT | O_EXCL |
// O_NOFOLLOW) under a name that contains a backslash, so no resource name can be the
// temporary of another; commit() flushes it and renames it over the target. Until then the
// target keeps its old content; a ReplaceFile dropped before commit() deletes its temporary.
// commit(&batch) renames without a flush of its own and leaves the file to the batch, which
// makes many files durable in one pass (engine/io/file_sync.h), together with the folders
// from the root down to it.
//
//   engine::ReplaceFile out;
//   if (auto s = out.open(root, "ui/atlas.ab"); !s) ...   // folders below root are made
//   out.write(block, n); ...
//   if (auto s = out.commit(); !s) ...
class ReplaceFile {
 public:
  ReplaceFile() = default;
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  // `root` is trusted; below it nothing is followed (a link on the way: systemError ELOOP).
  FileStatus open(const std::string& root, const std::string& relative);
  FileStatus write(const void* data, size_t n);
  FileStatus commit(SyncBatch* batch = nullptr);
  // The temporary name used for a file named `leaf`.
  static std::string temporaryName(const std::string& leaf);

 private:
  void discard();
  int dir_ = -1;
  int fd_ = -1;
  int64_t position_ = 0;
  std::string leaf_;
  std::string temp_;
  std::string path_;
  std::vector<std::string> folders_;  // root, then each folder below it on the way
};

class Files {
 public:
  static bool exists(const std::string& path);  // file or folder
  static bool fileExists(const std::string& path);
  static bool folderExists(const std::string& path);
  // Length of a file; -1 when it does not exist or is not a file.
  static int64_t length(const std::string& path);

  static FileStatus readAll(const std::string& path, std::vector<uint8_t>& out);
  static FileStatus readText(const std::string& path, std::string& out);
  // Replaces the file's content: written to a temporary beside it (ReplaceFile), flushed,
  // then renamed over it, so the file is never seen half-written.
  static FileStatus writeAll(const std::string& path, const void* data, size_t n);
  static FileStatus writeText(const std::string& path, const std::string& text) {
    return writeAll(path, text.data(), text.size());
  }

  // Deletes a file (not a folder). NotFound when it is not there.
  static FileStatus remove(const std::string& path);
  // Deletes a file without waiting for its blocks to be freed, which takes far longer than
  // a frame for a file of a GiB: the file is renamed to setAsideName(path) at once, so its
  // own name is free on return, and deleted on a background thread. NotFound when it is not
  // there; when the rename fails the file is left as it was. A process ended before that
  // thread is done leaves the set-aside file; removeSetAside deletes such leftovers.
  static FileStatus removeInBackground(const std::string& path);
  static std::string setAsideName(const std::string& path);
  // Deletes, on a background thread, every file of `folder` (not below) named by
  // setAsideName; nothing else.
  static void removeSetAside(const std::string& folder);
  // Creates the folder and every missing parent; fine when it exists already.
  static FileStatus createFolders(const std::string& path);
  // Deletes a folder with everything in it (or a single file). NotFound when it is not there.
  static FileStatus removeAll(const std::string& path);

  enum class EntryKind { File, Folder, Link, Other };
  struct Entry {
    std::string path;  // folder + "/" + name
    EntryKind kind;    // what the entry itself is; a link is never followed
  };
  // The folder's entries sorted by name. A folder that is itself a link is not listed
  // (systemError ELOOP), so nothing outside is ever seen through it.
  static FileStatus listEntries(const std::string& folder, std::vector<Entry>& out);
  static bool isLink(const std::string& path);

  // What a file `relative` below `root` would meet, looking at every step without following
  // links. Free: nothing, a file or a link at the end, which a new file replaces.
  enum class BelowState { Free, Folder, NotFolderOnTheWay, LinkOnTheWay };
  static BelowState inspectBelow(const std::string& root, const std::string& relative);
  // Deletes every link met on the way from `root` to `relative` (the links, never what they
  // point to), so that files of our own are never reached through one.
  static void removeLinksBelow(const std::string& root, const std::string& relative);

  enum class ListKind { Files, Folders, All };
  // Full paths (folder + "/" + name) of the folder's entries, sorted by name; not recursive.
  static FileStatus list(const std::string& folder, std::vector<std::string>& out,
                         ListKind kind = ListKind::All);

  // The absolute path of an existing file or folder with every link, "." and
  // ".." resolved (realpath). NotFound when it does not exist.
  static FileStatus realPath(const std::string& path, std::string& out);

  // The identity of what `path` names; NotFound or IoError when it cannot be asked.
  static FileStatus identity(const std::string& path, FileIdentity& out);
};

}  // namespace engine
