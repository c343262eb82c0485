#pragma once
// The record format that both pack updaters release (12 + N + C bytes per
// record: record length, name length N, name, content length C, content; all
// integers signed 32-bit little-endian), read the same way by both: the rule
// for record names, the header of one record, the pass that checks a whole
// pack before anything is written, and the release of one record.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/io/file_sync.h"
#include "packs/PackReader.h"

// A name that can be a file of the local resource root: relative "/"-separated
// steps, none empty, "." or ".."; no NUL or backslash; at most 4096 bytes with
// steps of at most 255; and none of the launcher's own bookkeeping (the two
// version files, the temporary download folders and anything in them).
bool PackNameIsSafe(const std::string& name);

// Writing records: the 12 + N bytes that go before a content of `contentLength` bytes, and
// whether such a record fits the format (its record length must be a signed 32-bit value).
bool PackRecordFits(size_t nameLength, int64_t contentLength);
std::string PackRecordHead(const std::string& name, int64_t contentLength);

struct PackRecordHeader {
  int64_t start = 0;  // offset of the record in the pack
  std::string name;
  int64_t contentStart = 0;
  int64_t contentLength = 0;
  int64_t end() const { return contentStart + contentLength; }
};

// How reading or releasing records ended.
enum class PackOutcome {
  Ok,
  Damaged,      // the pack: a length out of range, cut short, or a name that cannot be a file
  LinkPlanted,  // the installed tree: a link on the way to a target
  ReadFailed,   // the pack could not be read
  WriteFailed,  // a file could not be written: storage full and the like
};

struct PackResult {
  PackOutcome outcome = PackOutcome::Ok;
  std::string why;      // for the log
  int64_t records = 0;  // records checked (PackRecordCheck)
  bool ok() const { return outcome == PackOutcome::Ok; }
};

// Reads the header at the reader's position and leaves the reader at the content.
// `wholeLength`: the record length field must agree with N and C.
PackResult ReadPackRecordHeader(PackReader& pack, bool wholeLength, PackRecordHeader& out);

// Reads every header from `from` to the end of the pack, seeking over the contents, and
// checks each name against the rule and against what is installed under `root` (a folder
// where the file would go is damage, a link on the way is planted), and against the other
// records (one record's file where another needs a folder is damage). Writes nothing. It
// goes a number of records at a time, so that a large pack is checked across frames.
class PackRecordCheck {
 public:
  PackRecordCheck(PackReader& pack, int64_t from, std::string root, bool wholeLength);
  // Checks up to `records` more; true once the check is over and result() tells how it went.
  bool step(int records);
  // The same, within `milliseconds`: it stops before the record that, at the cost measured
  // so far, would run past them, so that a frame holds little of the check whatever the
  // names cost to look at.
  bool stepFor(int records, int milliseconds);
  const PackResult& result() const { return result_; }

 private:
  PackReader& pack_;
  int64_t at_;
  std::string root_;
  bool wholeLength_;
  bool done_ = false;
  PackResult result_;
  // Names of the records seen so far and of the folders they need, up to a bound on
  // memory; past it only the installed tree is looked at (a clash then shows at writing).
  std::unordered_set<std::string> files_;
  std::unordered_set<std::string> folders_;
  size_t namesHeld_ = 0;
  // What one record has cost to check, a running mean kept across frames (0: not known yet).
  int64_t nsPerRecord_ = 0;
};

// Copies the content of `header` (the reader at its start) to `root` + "/" + name through
// a temporary file, in blocks of `block`, and swaps it in; the reader ends after the record.
// The file is not synced on its own: it joins `sync`, which the caller makes durable before
// it records the record as released.
PackResult ReleasePackRecord(PackReader& pack, const PackRecordHeader& header,
                             const std::string& root, std::vector<uint8_t>& block,
                             engine::SyncBatch& sync);
