#include "packs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "packs/FirstZipFormat.h"

namespace publish {

namespace {

constexpr int64_t kMaxField = 2147483647;
constexpr size_t kBlock = 4 << 20;

void putInt32(std::string& out, int64_t v) {
  const uint32_t u = uint32_t(int32_t(v));
  for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xff));
}

int32_t getInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool closeChecked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Copies `size` bytes of the file at `path` to `out`, in the kernel where it can.
bool copyContent(const ContentFile& f, int out, std::vector<char>& buffer, std::string& error) {
  Fd in(::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
    error = f.path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || int64_t(st.st_size) != f.size) {
    error = f.path + ": changed while publishing";
    return false;
  }
  int64_t left = f.size;
  bool kernel = true;
  while (left > 0) {
    ssize_t n = -1;
    if (kernel) {
      n = ::copy_file_range(in.get(), nullptr, out, nullptr, size_t(left), 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      n = ::read(in.get(), buffer.data(), std::min<size_t>(buffer.size(), size_t(left)));
      if (n > 0 && !writeAll(out, buffer.data(), size_t(n))) {
        error = std::string("cannot write the pack: ") + std::strerror(errno);
        return false;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = f.path + (n == 0 ? ": changed while publishing" : ": read failed");
      return false;
    }
    left -= n;
  }
  return true;
}

}  // namespace

bool writePack(const std::string& path, const std::vector<const ContentFile*>& files, int64_t& size,
               int32_t& count, std::string& error) {
  if (int64_t(files.size()) > kMaxField) {
    error = "too many files for one pack";
    return false;
  }
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    error = path + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(kBlock);
  std::string head;
  size = 0;
  for (const ContentFile* f : files) {
    if (!FirstZipNameIsSafe(f->name)) {
      error = "\"" + f->name + "\" cannot be a record name";
      return false;
    }
    const int64_t n = int64_t(f->name.size());
    if (f->size > kMaxField - 8 - n) {
      error = f->name + ": too large for one record (" + std::to_string(f->size) + " bytes)";
      return false;
    }
    head.clear();
    putInt32(head, 8 + n + f->size);
    putInt32(head, n);
    head += f->name;
    putInt32(head, f->size);
    if (!writeAll(out.get(), head.data(), head.size())) {
      error = path + ": write failed: " + std::strerror(errno);
      return false;
    }
    if (f->bytes) {
      if (!writeAll(out.get(), f->bytes->data(), f->bytes->size())) {
        error = path + ": write failed: " + std::strerror(errno);
        return false;
      }
    } else if (!copyContent(*f, out.get(), buffer, error)) {
      return false;
    }
    size += 12 + n + f->size;
  }
  if (!out.closeChecked()) {
    error = path + ": write failed: " + std::strerror(errno);
    return false;
  }
  count = int32_t(files.size());
  return true;
}

std::string versionRecordText(int version, int64_t size, int32_t count) {
  return std::to_string(version) + "|" + std::to_string(size) + "|" + std::to_string(count);
}

std::string packDigest(const std::vector<const ContentFile*>& files) {
  std::string text;
  for (const ContentFile* f : files)
    text += f->name + '\0' + std::to_string(f->size) + '\0' + f->sha256 + '\n';
  return sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool walkPack(const std::string& path, bool hash,
              const std::function<bool(const std::string&)>& keep, PackWalk& walk,
              std::string& error) {
  walk = PackWalk{};
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  walk.size = st.st_size;
  std::vector<char> buffer(kBlock);
  int64_t at = 0;
  auto readAt = [&](void* dst, size_t n, int64_t offset) {
    char* p = static_cast<char*>(dst);
    while (n > 0) {
      ssize_t r = ::pread(in.get(), p, n, offset);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= size_t(r);
      offset += r;
    }
    return true;
  };
  auto damaged = [&](const std::string& why) {
    walk.damage = "record " + std::to_string(walk.records.size()) + " at offset " +
                  std::to_string(at) + ": " + why;
    return true;
  };
  while (at < walk.size) {
    const int64_t left = walk.size - at;
    uint8_t head[8];
    if (left < 12 || !readAt(head, 8, at)) return damaged("record header cut short");
    const int64_t recordLength = getInt32(head), nameLength = getInt32(head + 4);
    if (nameLength < 0 || nameLength > left - 12) return damaged("bad name length");
    PackRecordInfo r;
    r.start = at;
    r.name.resize(size_t(nameLength));
    uint8_t lengthBytes[4];
    if (!readAt(r.name.data(), r.name.size(), at + 8) ||
        !readAt(lengthBytes, 4, at + 8 + nameLength))
      return damaged("cut short");
    r.contentLength = getInt32(lengthBytes);
    if (r.contentLength < 0 || r.contentLength > left - 12 - nameLength)
      return damaged("bad content length");
    if (recordLength != 8 + nameLength + r.contentLength)
      return damaged("record length " + std::to_string(recordLength) + " is not 8 + " +
                     std::to_string(nameLength) + " + " + std::to_string(r.contentLength));
    if (!FirstZipNameIsSafe(r.name))
      return damaged("unsafe record name \"" + r.name + "\" (the launcher refuses it)");
    const int64_t contentStart = at + 12 + nameLength;
    const bool kept = keep && keep(r.name);
    if (hash || kept) {
      std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
      EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
      if (kept) r.bytes.reserve(size_t(r.contentLength));
      for (int64_t done = 0; done < r.contentLength;) {
        size_t n = size_t(std::min<int64_t>(int64_t(buffer.size()), r.contentLength - done));
        if (!readAt(buffer.data(), n, contentStart + done)) {
          error = path + ": read failed";
          return false;
        }
        EVP_DigestUpdate(ctx.get(), buffer.data(), n);
        if (kept) r.bytes.insert(r.bytes.end(), buffer.data(), buffer.data() + n);
        done += int64_t(n);
      }
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned dn = 0;
      EVP_DigestFinal_ex(ctx.get(), digest, &dn);
      r.sha256 = hexDigest(digest, dn);
    }
    at = contentStart + r.contentLength;
    walk.records.push_back(std::move(r));
  }
  return true;
}

}  // namespace publish
