#pragma once
// Writing packs from content files (record length, name length, name, content
// length, content; signed 32-bit little-endian integers; names by the
// launcher's own rule), and reading them back through the launcher's own
// record checks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/progress_line.h"
#include "content.h"

namespace publish {

// Writes the records of `files` (in the given order) to `path`. Fills size and count; each file
// written counts on `progress` when one is given.
bool writePack(const std::string& path, const std::vector<const ContentFile*>& files, int64_t& size,
               int32_t& count, std::string& error, toolprogress::ProgressLine* progress = nullptr);

// "version|size|count", as the launcher parses it.
std::string versionRecordText(int version, int64_t size, int32_t count);

// A digest of what a pack holds (names and content hashes, in order).
std::string packDigest(const std::vector<const ContentFile*>& files);

struct PackRecordInfo {
  int64_t start = 0;  // offset of the record
  std::string name;
  int64_t contentLength = 0;
  std::string sha256;          // of the content, when asked for
  std::vector<uint8_t> bytes;  // the content, for the records `keep` chose
};

struct PackWalk {
  std::vector<PackRecordInfo> records;  // the sound ones, in pack order
  int64_t size = 0;                     // of the pack file
  std::string damage;                   // the first problem; empty when the pack is sound
};

// Checks the pack at `path` with the launcher's own whole-pack check, then reads every
// record. With `hash` each content's SHA-256 is taken; `keep` (may be empty) picks records
// whose content is kept. False only when the file cannot be read (`error`); a pack the
// launcher refuses is reported in `walk.damage`, with no records.
bool walkPack(const std::string& path, bool hash,
              const std::function<bool(const std::string&)>& keep, PackWalk& walk,
              std::string& error);

}  // namespace publish
