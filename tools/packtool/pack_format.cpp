/*
 * Builds, scans and unpacks packs, moving file contents through a 1 MiB buffer so that large files
 * are never held whole. buildPack takes its sorted names from listFolder and writes one record
 * after another; scanPack walks the record headers and collects where each record starts;
 * extractPack scans first and uses those offsets to copy the contents out. Functions that can fail
 * return false and set the error text, but scanPack returns true for a damaged pack and describes
 * the damage in the report.
 */
#include "pack_format.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "packs/PackReader.h"
#include "packs/PackRecords.h"

namespace fs = std::filesystem;

namespace packtool {
namespace {

// The count in a version record is an int32, so buildPack refuses more files than that can hold.
constexpr int64_t kMaxRecords = std::numeric_limits<int32_t>::max();

}  // namespace

std::string nameProblem(const std::string& name) {
  if (PackNameIsSafe(name)) return {};
  return "not a name the launcher releases (empty, absolute, a \"..\" or empty step, a NUL or "
         "backslash, too long, or one of its own files)";
}

bool listFolder(const std::string& folder, std::vector<std::string>& names, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "not a folder: " + folder;
    return false;
  }
  names.clear();
  fs::path root(folder);
  // The error-code forms keep the walk from throwing; a failed step ends the loop and is reported
  // after it.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string rel = fs::relative(it->path(), root, ec).generic_string();
    if (ec) break;
    // One unacceptable name fails the whole listing, so a file is never left out of the pack
    // unnoticed.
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
  // Directory order is unspecified; sorting makes the same files give the same record order. The
  // comparison is by byte, so "B.txt" comes before "a.txt".
  std::sort(names.begin(), names.end());
  return true;
}

bool buildPack(const std::string& folder, const std::string& packPath, VersionRecord& record,
               std::string& error, toolprogress::ProgressLine* progress) {
  std::vector<std::string> names;
  // Listing and counting come before the output is opened, because opening it truncates a pack
  // that is already there.
  if (!listFolder(folder, names, error)) return false;
  if (int64_t(names.size()) > kMaxRecords) {
    error = "too many files for one pack";
    return false;
  }
  std::ofstream out(packPath, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + packPath;
    return false;
  }
  if (progress && progress->shown()) {
    // The totals cost a look at every file first: only for a line that is drawn.
    uint64_t bytes = 0;
    for (const auto& name : names) {
      std::error_code ec;
      const auto n = fs::file_size(fs::path(folder) / name, ec);
      if (!ec) bytes += n;
    }
    progress->setTotals(names.size(), bytes);
  }
  int64_t size = 0;
  std::vector<char> buffer(1 << 20);
  for (const auto& name : names) {
    fs::path file = fs::path(folder) / name;
    std::error_code ec;
    // The record head states the content length before the content, so the size is fixed here and
    // the copy below must deliver exactly that many bytes.
    int64_t contentLength = int64_t(fs::file_size(file, ec));
    if (ec) {
      error = "cannot read " + file.string() + ": " + ec.message();
      return false;
    }
    if (!PackRecordFits(name.size(), contentLength)) {
      error = name + " is too large for a pack record";
      return false;
    }
    const std::string head = PackRecordHead(name, contentLength);
    out.write(head.data(), std::streamsize(head.size()));
    std::ifstream in(file, std::ios::binary);
    int64_t left = contentLength;
    // Copies at most the announced length: a 2.5 MiB file takes reads of 1, 1 and 0.5 MiB. Bytes
    // appended meanwhile are ignored, while a file that shrank leaves a remainder and fails the
    // build.
    while (in && left > 0) {
      in.read(buffer.data(), std::streamsize(std::min<int64_t>(left, int64_t(buffer.size()))));
      out.write(buffer.data(), in.gcount());
      left -= in.gcount();
    }
    if (left != 0) {
      error = "cannot read " + file.string() + " whole";
      return false;
    }
    // The head is 12 bytes plus the name, so the name "a/b.txt" with 5 bytes of content adds 19 +
    // 5 = 24.
    size += int64_t(head.size()) + contentLength;
    if (progress) progress->add(1, uint64_t(contentLength));
  }
  if (progress) progress->finish();
  out.flush();
  // Write errors stick to the stream, so this one test after the flush also covers the writes in
  // the loop.
  if (!out) {
    error = "cannot write " + packPath;
    return false;
  }
  record.size = size;
  record.count = int32_t(names.size());
  return true;
}

bool scanPack(const std::string& packPath, PackReport& report, std::string& error) {
  std::error_code ec;
  // The reader wants folder and file name apart, and a bare "a.pack" has no parent folder until it
  // is made absolute.
  const fs::path path = fs::absolute(packPath, ec);
  const int64_t total = ec ? -1 : int64_t(fs::file_size(path, ec));
  if (ec || total < 0) {
    error = "cannot read " + packPath;
    return false;
  }
  report = {};
  report.packSize = total;
  // The launcher's own record reader, so that what this tool passes the launcher releases.
  PackReader pack(path.parent_path().string(), {{path.filename().string(), total}});
  // An empty pack never enters the loop and counts as sound, with zero records.
  while (pack.position() < pack.length()) {
    PackRecordHeader header;
    PackResult r = ReadPackRecordHeader(pack, /*wholeLength=*/true, header);
    // A failed read says nothing about the pack's contents, so it is an error and not damage.
    if (r.outcome == PackOutcome::ReadFailed) {
      error = "cannot read " + packPath + ": " + r.why;
      return false;
    }
    if (!r.ok()) {
      report.damaged = true;
      // Only sound records have been collected so far, so their number is the index of the damaged
      // one.
      report.damagedIndex = int64_t(report.entries.size());
      report.damagedOffset = header.start;
      report.problem = r.why;
      break;
    }
    report.entries.push_back({header.name, header.start, header.contentLength});
    // Jumps over the content to the next record; without it the loop would not start at a record
    // boundary.
    pack.seek(header.end());
  }
  return true;
}

bool extractPack(const std::string& packPath, const std::string& folder, int64_t& written,
                 std::string& error) {
  PackReport report;
  // The whole pack is scanned before the first file is written, so damage in the last record also
  // stops everything.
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
    // Skips the two lengths, the name and the content length: a record at 100 with a 7-byte name
    // has its content at 100 + 12 + 7 = 119.
    in.seekg(e.offset + 12 + int64_t(e.name.size()));
    int64_t left = e.size;
    while (out && left > 0) {
      in.read(buffer.data(), std::streamsize(std::min<int64_t>(left, int64_t(buffer.size()))));
      if (in.gcount() <= 0) break;
      out.write(buffer.data(), in.gcount());
      left -= in.gcount();
    }
    out.flush();
    // Catches a short read as well as a failed write. An empty entry skips the loop and passes as
    // an empty file.
    if (!out || left != 0) {
      error = "cannot write " + target.string();
      return false;
    }
    ++written;
  }
  return true;
}

std::string formatRecord(const VersionRecord& r) {
  return r.Text();
}

std::optional<VersionRecord> parseRecord(const std::string& text) {
  VersionRecord r;
  if (!VersionRecord::Parse(text, r)) return std::nullopt;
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
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace packtool
