/*
 * Writes content files into a pack and reads a pack back record by record. Writing emits a head
 * and then the content for each file, taken from memory or copied from disk, and adds up the size
 * that the version record text can then announce. Reading makes two passes: a whole-pack check
 * first, and, when that finds no problem, a second pass that collects names, offsets and, on
 * request, hashes and content. The digest is computed from the file list alone and does not touch
 * a pack.
 */
#include "packs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "packs/PackReader.h"
#include "packs/PackRecords.h"
#include "packs/VersionRecord.h"

namespace publish {

namespace {

// Largest signed 32-bit value; the number of files is held to it because writePack returns the
// count as int32_t.
constexpr int64_t kMaxField = 2147483647;
constexpr size_t kBlock = 4 << 20;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up the descriptor before closing, so the destructor cannot close the same number again,
  // and reports a close error that the destructor would drop.
  bool closeChecked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so p and n move on by what was taken: 10 bytes accepted
// as 6 and then 4 need two rounds. Zero bytes succeed without a call.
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
  // The record head is already written and promises f.size bytes; content of another length would
  // misplace each record after it.
  if (!S_ISREG(st.st_mode) || int64_t(st.st_size) != f.size) {
    error = f.path + ": changed while publishing";
    return false;
  }
  int64_t left = f.size;
  bool kernel = true;
  while (left > 0) {
    ssize_t n = -1;
    if (kernel) {
      // With null offsets the call uses and advances both descriptors' own positions, so the read
      // and write fallback continues at the right byte even after a partial kernel copy.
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
    // A count of zero while bytes are still due means the file ended early, so it shrank after the
    // fstat.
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
               int32_t& count, std::string& error, toolprogress::ProgressLine* progress) {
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
    if (!PackNameIsSafe(f->name)) {
      error = "\"" + f->name + "\" cannot be a record name";
      return false;
    }
    const int64_t n = int64_t(f->name.size());
    if (!PackRecordFits(f->name.size(), f->size)) {
      error = f->name + ": too large for one record (" + std::to_string(f->size) + " bytes)";
      return false;
    }
    head = PackRecordHead(f->name, f->size);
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
    // The 12 is three 4-byte integers: record length, name length and content length. A 5-byte
    // name with 100 bytes of content adds 117.
    size += 12 + n + f->size;
    if (progress) progress->add(1, uint64_t(f->size));
  }
  // A write error can surface as late as close, so success is not reported before this check.
  if (!out.closeChecked()) {
    error = path + ": write failed: " + std::strerror(errno);
    return false;
  }
  count = int32_t(files.size());
  return true;
}

std::string versionRecordText(int version, int64_t size, int32_t count) {
  return PackVersionRecord{version, size, count}.Text();
}

std::string packDigest(const std::vector<const ContentFile*>& files) {
  std::string text;
  // The separators keep fields apart: name "a1" with size 2 and name "a" with size 12 would
  // otherwise run together as the same text. Reordering the files changes the digest.
  for (const ContentFile* f : files)
    text += f->name + '\0' + std::to_string(f->size) + '\0' + f->sha256 + '\n';
  return sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool walkPack(const std::string& path, bool hash,
              const std::function<bool(const std::string&)>& keep, PackWalk& walk,
              std::string& error) {
  walk = PackWalk{};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  walk.size = st.st_size;
  const std::filesystem::path file(path);
  // The launcher's own check of the whole pack, as a release makes it before the first
  // write: every header, every name, no record and folder of the same name. Nothing is
  // installed where it looks, so only the pack itself can fail it.
  char emptyRoot[] = "/tmp/kl_publish_verify.XXXXXX";
  if (!::mkdtemp(emptyRoot)) {
    error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return false;
  }
  PackResult checked;
  {
    PackReader reader(file.parent_path().string(), {{file.filename().string(), walk.size}});
    PackRecordCheck check(reader, 0, emptyRoot, /*wholeLength=*/true);
    while (!check.step(1 << 16)) {
    }
    checked = check.result();
  }
  ::rmdir(emptyRoot);
  // A read failure returns false with error set. A pack that can be read but fails the check is a
  // result, not an error: the return is true, with damage set and no records.
  if (checked.outcome == PackOutcome::ReadFailed) {
    error = path + ": " + checked.why;
    return false;
  }
  if (!checked.ok()) {
    walk.damage = checked.why;
    return true;
  }

  PackReader reader(file.parent_path().string(), {{file.filename().string(), walk.size}});
  std::vector<char> buffer(kBlock);
  while (reader.position() < reader.length()) {
    PackRecordHeader header;
    if (PackResult r = ReadPackRecordHeader(reader, true, header); !r.ok()) {
      walk.damage = r.why;  // changed under our feet since the check
      return true;
    }
    PackRecordInfo r;
    r.start = header.start;
    r.name = header.name;
    r.contentLength = header.contentLength;
    const bool kept = keep && keep(r.name);
    // When neither the hash nor the bytes are wanted, the content is not read and the seek below
    // steps over it. An empty keep function counts as keeping nothing.
    if (hash || kept) {
      std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
      EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
      if (kept) r.bytes.reserve(size_t(r.contentLength));
      for (int64_t done = 0; done < r.contentLength;) {
        const size_t want =
            size_t(std::min<int64_t>(int64_t(buffer.size()), r.contentLength - done));
        size_t got = 0;
        if (auto s = reader.read(buffer.data(), want, got); !s || got != want) {
          error = path + ": read failed";
          return false;
        }
        EVP_DigestUpdate(ctx.get(), buffer.data(), got);
        if (kept) r.bytes.insert(r.bytes.end(), buffer.data(), buffer.data() + got);
        done += int64_t(got);
      }
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned dn = 0;
      EVP_DigestFinal_ex(ctx.get(), digest, &dn);
      r.sha256 = hexDigest(digest, dn);
    }
    reader.seek(header.end());
    walk.records.push_back(std::move(r));
  }
  return true;
}

}  // namespace publish
