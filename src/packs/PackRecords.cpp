/*
 * Reads, checks and writes out the length-prefixed records of a pack. The check walks the headers
 * from a given offset in small steps spread over frames; the release then copies one record's
 * content at a time below the root. ReadPackRecordHeader starts wherever the reader stands, while
 * the check and the release seek first, so they can share one reader. Failures come back as a
 * PackResult whose outcome separates damage, a link, a failed read and a failed write.
 */
#include "packs/PackRecords.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/GlobalUtil.h"

namespace {

constexpr size_t kMaxName = 4096;
constexpr size_t kMaxStep = 255;
constexpr size_t kBlock = 1 << 20;
constexpr size_t kMaxNamesHeld = size_t(16) << 20;  // bytes of names the check keeps

// Combines the bytes as unsigned, so a set top bit is not shifted into a sign: 2C 01 00 00 gives
// 300, and four FF bytes give -1, which the header reader refuses.
int32_t ReadInt32LE(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

PackResult Fail(PackOutcome outcome, std::string why) {
  PackResult r;
  r.outcome = outcome;
  r.why = std::move(why);
  return r;
}

// Reads exactly `n` bytes, or tells why not: a short read means the pack ends too soon.
PackResult ReadExactly(PackReader& pack, void* dst, size_t n, const char* what) {
  size_t got = 0;
  if (auto s = pack.read(dst, n, got); !s) return Fail(PackOutcome::ReadFailed, s.message);
  if (got < n)
    return Fail(PackOutcome::Damaged,
                GlobalUtil::StringBuilder(what, " cut short at ", pack.position()));
  return {};
}

bool IsBookkeeping(const std::string& name) {
  if (name == "zipversion.dis" || name == "firstzipversion.dis") return true;
  // The slash is part of the prefix compared, so "TempZabFile/x" is refused while "TempZabFile2"
  // passes.
  for (const char* folder : {"TempZabFile", "TempFirstZabFile"}) {
    const std::string f = folder;
    if (name == f || name.compare(0, f.size() + 1, f + "/") == 0) return true;
  }
  return false;
}

// Errors that a record's own name can cause are blamed on the pack; the rest, such as a full
// device, count as write failures.
PackOutcome WriteOutcome(const engine::FileStatus& s) {
  switch (s.systemError) {
    case ELOOP:
      return PackOutcome::LinkPlanted;
    case ENOTDIR:  // a file where a folder of the name must be
    case EISDIR:   // a folder where the file must be
    case ENAMETOOLONG:
    case EINVAL:
      return PackOutcome::Damaged;
    default:
      return PackOutcome::WriteFailed;
  }
}

}  // namespace

bool PackNameIsSafe(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name.front() == '/') return false;
  for (char c : name)
    if (c == '\0' || c == '\\') return false;
  size_t start = 0;
  // The bound includes name.size() so that a trailing slash yields one last empty step: for "a/"
  // the second pass has start 2, end 2 and n 0, and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const size_t n = end - start;
    if (n == 0 || n > kMaxStep) return false;
    if ((n == 1 || n == 2) && name.compare(start, n, std::string(n, '.')) == 0) return false;
    start = end + 1;
  }
  return !IsBookkeeping(name);
}

bool PackRecordFits(size_t nameLength, int64_t contentLength) {
  constexpr int64_t kMaxField = 2147483647;
  // The name length is tested before it is cast and subtracted, and nothing is added to
  // contentLength, so a huge value cannot overflow. A 10-byte name allows at most 2147483629
  // content bytes.
  return contentLength >= 0 && nameLength <= kMaxName &&
         contentLength <= kMaxField - 8 - int64_t(nameLength);
}

std::string PackRecordHead(const std::string& name, int64_t contentLength) {
  std::string head;
  head.reserve(12 + name.size());
  auto put = [&head](int64_t v) {
    const uint32_t u = uint32_t(int32_t(v));
    for (int i = 0; i < 4; ++i) head.push_back(char((u >> (8 * i)) & 0xff));
  };
  // The record length leaves out its own four bytes: a 3-byte name with 5 content bytes stores 16
  // in a record of 20. Values are cut to 32 bits, so PackRecordFits must hold first.
  put(8 + int64_t(name.size()) + contentLength);
  put(int64_t(name.size()));
  head += name;
  put(contentLength);
  return head;
}

PackResult ReadPackRecordHeader(PackReader& pack, bool wholeLength, PackRecordHeader& out) {
  out.start = pack.position();
  const int64_t left = pack.length() - out.start;
  uint8_t head[8];
  if (auto r = ReadExactly(pack, head, 8, "record header"); !r.ok()) return r;
  const int32_t recordLength = ReadInt32LE(head);
  const int32_t nameLength = ReadInt32LE(head + 4);
  // Checked before the name is allocated. The 12 covers the three length fields, so with 20 bytes
  // left a name may take 8, and with fewer than 12 left even an empty name is refused.
  if (nameLength < 0 || int64_t(nameLength) > left - 12 || size_t(nameLength) > kMaxName)
    return Fail(PackOutcome::Damaged,
                GlobalUtil::StringBuilder("name length ", nameLength, " at ", out.start));
  out.name.assign(size_t(nameLength), '\0');
  if (auto r = ReadExactly(pack, out.name.data(), out.name.size(), "name"); !r.ok()) return r;
  uint8_t lengthBytes[4];
  if (auto r = ReadExactly(pack, lengthBytes, 4, "content length"); !r.ok()) return r;
  const int32_t contentLength = ReadInt32LE(lengthBytes);
  // Keeps end() inside the pack, so seeking over a content never passes the pack's end.
  if (contentLength < 0 || int64_t(contentLength) > left - 12 - nameLength)
    return Fail(PackOutcome::Damaged,
                GlobalUtil::StringBuilder("content length ", contentLength, " at ", out.start));
  if (wholeLength && int64_t(recordLength) != 8 + int64_t(nameLength) + contentLength)
    return Fail(PackOutcome::Damaged,
                GlobalUtil::StringBuilder("record length ", recordLength, " at ", out.start));
  if (!PackNameIsSafe(out.name))
    return Fail(PackOutcome::Damaged, "refused record name " + out.name);
  out.contentStart = pack.position();
  out.contentLength = contentLength;
  return {};
}

PackRecordCheck::PackRecordCheck(PackReader& pack, int64_t from, std::string root, bool wholeLength)
    : pack_(pack), at_(from), root_(std::move(root)), wholeLength_(wholeLength) {
  // An offset equal to the length is accepted; the check then ends well with zero records.
  if (from < 0 || from > pack.length()) {
    result_ = Fail(PackOutcome::Damaged, GlobalUtil::StringBuilder("offset ", from, " outside"));
    done_ = true;
  }
}

bool PackRecordCheck::step(int records) {
  if (done_) return true;
  // The reader may have been moved between calls, so the check returns to its own place.
  pack_.seek(at_);
  PackRecordHeader h;
  for (int i = 0; i < records && pack_.position() < pack_.length(); ++i) {
    if (auto r = ReadPackRecordHeader(pack_, wholeLength_, h); !r.ok()) {
      result_ = r;
      return done_ = true;
    }
    switch (engine::Files::inspectBelow(root_, h.name)) {
      case engine::Files::BelowState::Free:
        break;
      case engine::Files::BelowState::LinkOnTheWay:
        result_ = Fail(PackOutcome::LinkPlanted, "a link on the way to " + h.name);
        return done_ = true;
      default:
        result_ = Fail(PackOutcome::Damaged, "record name is no file here: " + h.name);
        return done_ = true;
    }
    // Tested once per record, so the last one held may overshoot the bound. Folders shared by
    // several records are counted each time.
    if (namesHeld_ < kMaxNamesHeld) {
      // Clashes are found in either order: "a/b" then "a" here, "a" then "a/b" in the loop below.
      // Two records with the same file name pass, and the later one replaces the earlier at
      // release.
      if (folders_.count(h.name)) {
        result_ = Fail(PackOutcome::Damaged, "a record and a folder share the name " + h.name);
        return done_ = true;
      }
      for (size_t slash = h.name.find('/'); slash != std::string::npos;
           slash = h.name.find('/', slash + 1)) {
        std::string folder = h.name.substr(0, slash);
        if (files_.count(folder)) {
          result_ = Fail(PackOutcome::Damaged, "a record and a folder share the name " + folder);
          return done_ = true;
        }
        namesHeld_ += folder.size();
        folders_.insert(std::move(folder));
      }
      namesHeld_ += h.name.size();
      files_.insert(h.name);
    }
    pack_.seek(h.end());
    ++result_.records;
  }
  at_ = pack_.position();
  return done_ = at_ >= pack_.length();
}

bool PackRecordCheck::stepFor(int records, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  auto now = Clock::now();
  const auto until = now + std::chrono::milliseconds(milliseconds);
  // Each group takes half the time left at the cost per record measured so far (one record
  // while nothing is measured), and the frame's share ends before the record that would
  // overrun it: a fixed group between clock readings ran a 4 ms share to over 6 ms when a
  // name cost tens of microseconds to look at.
  for (int done = 0; done < records;) {
    const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    // With 4 ms left and 10000 ns per record this gives 200 records; the clamp raises 0 to 1, so
    // every call moves forward.
    const int64_t fits = nsPerRecord_ > 0 ? left / nsPerRecord_ / 2 : 1;
    const int n = int(std::clamp<int64_t>(fits, 1, records - done));
    if (step(n)) return true;
    const auto after = Clock::now();
    const int64_t measured =
        std::chrono::duration_cast<std::chrono::nanoseconds>(after - now).count() / n;
    // The old mean weighs three quarters: 8000 followed by 12000 gives 9000. The first measurement
    // is at least 1 because 0 means unknown.
    nsPerRecord_ =
        nsPerRecord_ > 0 ? (nsPerRecord_ * 3 + measured) / 4 : std::max<int64_t>(measured, 1);
    now = after;
    done += n;
    if (now + std::chrono::nanoseconds(nsPerRecord_) >= until) break;
  }
  return false;
}

PackResult ReleasePackRecord(PackReader& pack, const PackRecordHeader& header,
                             const std::string& root, std::vector<uint8_t>& block,
                             engine::SyncBatch& sync) {
  engine::ReplaceFile out;
  if (auto s = out.open(root, header.name); !s) return Fail(WriteOutcome(s), s.message);
  // The caller's buffer grows once and is reused for later records.
  if (block.size() < kBlock) block.resize(kBlock);
  pack.seek(header.contentStart);
  int64_t left = header.contentLength;
  while (left > 0) {
    const size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
    // Any failure in this loop returns before commit, so an incomplete content is never swapped
    // in.
    if (auto r = ReadExactly(pack, block.data(), n, "content"); !r.ok()) return r;
    if (auto s = out.write(block.data(), n); !s) return Fail(WriteOutcome(s), s.message);
    left -= int64_t(n);
  }
  if (auto s = out.commit(&sync); !s) return Fail(WriteOutcome(s), s.message);
  return {};
}
