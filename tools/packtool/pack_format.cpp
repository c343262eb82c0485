/*
 * Turns a folder into a pack file, walks a pack to check its structure, and writes its records
 * back out as files. Building and extracting copy content through a fixed buffer, while scanning
 * reads just the length fields and names and seeks past the content. Extraction relies on a
 * complete scan first and then uses the offsets that scan collected. The same name check runs when
 * listing a folder and when reading a record, so both directions accept the same names. Failures
 * come back as false with an error text, except that a damaged pack is a successful scan whose
 * report says so.
 */
#include "pack_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;

namespace packtool {
namespace {

// The largest value an int32 field can hold, 2147483647. It bounds both the length of one record
// and the number of files, and is int64 so that sums compared with it do not overflow.
constexpr int64_t kMaxField = std::numeric_limits<int32_t>::max();

// Writes the lowest byte first whatever the machine's own byte order: 258 becomes the bytes 2, 1,
// 0, 0.
void putInt32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

int32_t getInt32(const unsigned char* p) {
  // Each byte is widened to unsigned before shifting, so a high top byte does not shift into the
  // sign bit of an int. Such a value comes out negative, and readRecord refuses it as a name or
  // content length.
  uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(u);
}

// A short read counts as failure even if some bytes arrived, so callers never work on a
// half-filled buffer.
bool readExact(std::ifstream& in, void* dst, int64_t n) {
  in.read(static_cast<char*>(dst), n);
  return in.gcount() == n;
}

std::string trim(std::string s) {
  auto sp = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && sp(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && sp(s[i])) ++i;
  return s.substr(i);
}

template <class T>
bool parseNumber(const std::string& field, T& out) {
  std::string t = trim(field);
  if (t.empty()) return false;
  // from_chars does not skip leading blanks, hence the trim. Requiring the end of the text accepts
  // " 12 " but refuses "1 2".
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

// One record read from the pack; content is skipped unless asked for.
struct RawRecord {
  std::string name;
  int64_t contentSize = 0;
  int64_t contentOffset = 0;
};

// Reads the record at the current position. Returns an empty string when the
// record is sound, else the reason it is not.
std::string readRecord(std::ifstream& in, int64_t offset, int64_t total, RawRecord& rec) {
  unsigned char head[8];
  if (total - offset < 8 || !readExact(in, head, 8)) return "record header cut short";
  int32_t length = getInt32(head);
  int32_t nameLength = getInt32(head + 4);
  if (nameLength < 0) return "negative name length";
  // The 12 covers the three int32 fields, so this also guarantees room for the content length. It
  // must come before the assign below, or a corrupt length could ask for up to 2 GB of memory.
  if (offset + 12 + int64_t(nameLength) > total) return "name runs past the end of the pack";
  rec.name.assign(size_t(nameLength), '\0');
  if (nameLength > 0 && !readExact(in, rec.name.data(), nameLength)) return "name cut short";
  unsigned char c[4];
  if (!readExact(in, c, 4)) return "content length cut short";
  int32_t contentLength = getInt32(c);
  if (contentLength < 0) return "negative content length";
  rec.contentOffset = offset + 12 + nameLength;
  rec.contentSize = contentLength;
  if (rec.contentOffset + contentLength > total) return "content runs past the end of the pack";
  // The record length does not count its own 4 bytes. A 5-byte name with 10 bytes of content needs
  // length 8 + 5 + 10 = 23, though the record occupies 27 bytes.
  if (int64_t(length) != 8 + int64_t(nameLength) + contentLength)
    return "record length " + std::to_string(length) + " does not match its fields";
  if (std::string p = nameProblem(rec.name); !p.empty()) return p;
  return {};
}

}  // namespace

std::string nameProblem(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.find('\0') != std::string::npos) return "name holds a NUL byte";
  if (name.find('\\') != std::string::npos) return "name holds a backslash";
  if (name.front() == '/') return "absolute name";
  if (name.back() == '/') return "name ends in /";
  size_t start = 0;
  // Walks the segments between slashes, so "a/../b" is refused while "a..b" passes as an ordinary
  // name.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return "name has a .. segment";
    start = end + 1;
  }
  return {};
}

bool listFolder(const std::string& folder, std::vector<std::string>& names, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "not a folder: " + folder;
    return false;
  }
  names.clear();
  fs::path root(folder);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Folders are not recorded themselves, so an empty folder leaves no trace in the pack.
    if (!it->is_regular_file(ec)) continue;
    std::string rel = fs::relative(it->path(), root, ec).generic_string();
    if (ec) break;
    // One unusable name fails the whole listing instead of being skipped, so a pack is never built
    // with a file silently left out.
    if (std::string p = nameProblem(rel); !p.empty()) {
      error = "cannot pack " + rel + ": " + p;
      return false;
    }
    names.push_back(rel);
  }
  if (ec) {
    error = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  // Directory iteration has no fixed order; sorting makes the record order depend on the names
  // alone.
  std::sort(names.begin(), names.end());
  return true;
}

bool buildPack(const std::string& folder, const std::string& packPath, VersionRecord& record,
               std::string& error) {
  std::vector<std::string> names;
  // Listing comes before the pack is opened, so a bad folder or file name is reported while an
  // existing pack is still intact.
  if (!listFolder(folder, names, error)) return false;
  if (int64_t(names.size()) > kMaxField) {
    error = "too many files for one pack";
    return false;
  }
  std::ofstream out(packPath, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + packPath;
    return false;
  }
  int64_t size = 0;
  std::vector<char> buffer(1 << 20);
  for (const auto& name : names) {
    fs::path file = fs::path(folder) / name;
    std::error_code ec;
    int64_t contentLength = int64_t(fs::file_size(file, ec));
    if (ec) {
      error = "cannot read " + file.string() + ": " + ec.message();
      return false;
    }
    // Tested in int64 before the casts below, which would otherwise wrap for a file near 2 GB.
    if (contentLength + 8 + int64_t(name.size()) > kMaxField) {
      error = name + " is too large for a pack record";
      return false;
    }
    std::string head;
    putInt32(head, int32_t(8 + name.size() + contentLength));
    putInt32(head, int32_t(name.size()));
    head += name;
    putInt32(head, int32_t(contentLength));
    out.write(head.data(), std::streamsize(head.size()));
    std::ifstream in(file, std::ios::binary);
    int64_t left = contentLength;
    // Copies exactly the length already promised in the header. Bytes added to the file meanwhile
    // are ignored, and a file that shrank leaves a remainder and fails the build.
    while (in && left > 0) {
      in.read(buffer.data(), std::streamsize(std::min<int64_t>(left, int64_t(buffer.size()))));
      out.write(buffer.data(), in.gcount());
      left -= in.gcount();
    }
    if (left != 0) {
      error = "cannot read " + file.string() + " whole";
      return false;
    }
    size += int64_t(head.size()) + contentLength;
  }
  // Writes are buffered, so an error such as a full disk may surface only here; the stream must be
  // flushed before its state is tested.
  out.flush();
  if (!out) {
    error = "cannot write " + packPath;
    return false;
  }
  record.size = size;
  record.records = int32_t(names.size());
  return true;
}

// True means the pack could be read, not that it is sound: callers must also look at
// report.damaged. A zero-byte file is a sound pack with no records.
bool scanPack(const std::string& packPath, PackReport& report, std::string& error) {
  std::ifstream in(packPath, std::ios::binary);
  std::error_code ec;
  int64_t total = int64_t(fs::file_size(packPath, ec));
  if (!in || ec) {
    error = "cannot read " + packPath;
    return false;
  }
  report = {};
  report.packSize = total;
  int64_t offset = 0;
  while (offset < total) {
    RawRecord rec;
    std::string problem = readRecord(in, offset, total, rec);
    if (!problem.empty()) {
      report.damaged = true;
      // Entries hold just the sound records so far, so their count is the zero-based index of the
      // one that failed.
      report.damagedIndex = int64_t(report.entries.size());
      report.damagedOffset = offset;
      report.problem = problem;
      break;
    }
    report.entries.push_back({rec.name, offset, rec.contentSize});
    offset = rec.contentOffset + rec.contentSize;
    // readRecord stops at the start of the content, so the stream has to be moved to the next
    // record. With a 5-byte name and 10 bytes of content at offset 0, content starts at 17 and the
    // next record at 27.
    in.seekg(offset);
  }
  return true;
}

bool extractPack(const std::string& packPath, const std::string& folder, int64_t& written,
                 std::string& error) {
  PackReport report;
  // The scan covers the whole pack before the first file is created, which is what keeps a damaged
  // pack from being partly extracted.
  if (!scanPack(packPath, report, error)) return false;
  if (report.damaged) {
    error = "damaged record " + std::to_string(report.damagedIndex) + " at offset " +
            std::to_string(report.damagedOffset) + ": " + report.problem;
    return false;
  }
  std::ifstream in(packPath, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  written = 0;
  for (const auto& e : report.entries) {
    fs::path target = fs::path(folder) / e.name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      error = "cannot create " + target.parent_path().string() + ": " + ec.message();
      return false;
    }
    // A stale file (or a link) in the way is replaced, never written through.
    fs::remove(target, ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    // An entry's offset marks its record, so the three int32 fields and the name are skipped to
    // reach the content.
    in.seekg(e.offset + 12 + int64_t(e.name.size()));
    int64_t left = e.size;
    while (out && left > 0) {
      in.read(buffer.data(), std::streamsize(std::min<int64_t>(left, int64_t(buffer.size()))));
      // Without this stop, a pack that yields no more bytes would loop forever, because left would
      // no longer shrink.
      if (in.gcount() <= 0) break;
      out.write(buffer.data(), in.gcount());
      left -= in.gcount();
    }
    out.flush();
    if (!out || left != 0) {
      error = "cannot write " + target.string();
      return false;
    }
    // Counted after the flush succeeded, so on a failure the caller sees how many files were
    // completed.
    ++written;
  }
  return true;
}

std::string formatRecord(const VersionRecord& r) {
  return std::to_string(r.version) + "|" + std::to_string(r.size) + "|" + std::to_string(r.records);
}

std::optional<VersionRecord> parseRecord(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Keeps empty fields, so "7|1024|" still splits into three and is refused because the last one
  // holds no number. "7|1024|3" gives version 7, size 1024 and 3 records.
  for (;;) {
    size_t bar = text.find('|', start);
    fields.push_back(
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  VersionRecord r;
  if (fields.size() != 3 || !parseNumber(fields[0], r.version) || !parseNumber(fields[1], r.size) ||
      !parseNumber(fields[2], r.records))
    return std::nullopt;
  return r;
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  // The text is kept byte for byte, including a final newline; parseRecord tolerates that because
  // its fields are trimmed.
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace packtool
