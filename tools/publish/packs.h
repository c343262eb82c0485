#pragma once
// Writing packs from content files, and walking a pack record by record the
// way the launcher releases it (record length, name length, name, content
// length, content; signed 32-bit little-endian integers; names by the
// launcher's own rule).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content.h"

namespace publish {

// Writes the records of `files` (in the given order) to `path`. Fills size and count.
bool writePack(const std::string& path, const std::vector<const ContentFile*>& files, int64_t& size,
               int32_t& count, std::string& error);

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

// Reads every record of the pack at `path`. With `hash` each content's SHA-256 is taken;
// `keep` (may be empty) picks records whose content is kept. False only when the file
// cannot be read (`error`); a damaged pack is reported in `walk.damage`.
bool walkPack(const std::string& path, bool hash,
              const std::function<bool(const std::string&)>& keep, PackWalk& walk,
              std::string& error);

}  // namespace publish
