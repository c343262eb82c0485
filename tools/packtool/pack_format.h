#pragma once
// Reading and writing packs and version records for the pack tool.
//
// A pack is a flat run of records, each: int32 record length L (= 8 + N + C),
// int32 name length N, N bytes of name, int32 content length C, C bytes of
// content; integers are little-endian, there is no header or trailer. A
// version record is the text "version|size|records".
//
// Records and version records are read and written with the launcher's own
// codec (src/packs), so a pack this tool passes is one the launcher releases.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/progress_line.h"
#include "packs/VersionRecord.h"

namespace packtool {

struct PackEntry {
  std::string name;  // relative, folders separated by "/"
  int64_t offset;    // where the record starts in the pack
  int64_t size;      // content length
};

struct PackReport {
  std::vector<PackEntry> entries;  // the sound records, in pack order
  int64_t packSize = 0;
  bool damaged = false;
  int64_t damagedIndex = -1;   // index of the first damaged record
  int64_t damagedOffset = -1;  // where that record starts
  std::string problem;         // what is wrong with it
};

using VersionRecord = PackVersionRecord;

// Why a record name would be unsafe to release under a folder; empty when it is fine.
std::string nameProblem(const std::string& name);

// The files of `folder`, relative with "/", in byte-wise order of that name.
bool listFolder(const std::string& folder, std::vector<std::string>& names, std::string& error);

// Writes the pack of `folder`. Fills `record` (size and count; version left alone). Each file
// packed counts on `progress` when one is given.
bool buildPack(const std::string& folder, const std::string& packPath, VersionRecord& record,
               std::string& error, toolprogress::ProgressLine* progress = nullptr);

// Walks the pack record by record; stops at the first damaged record.
bool scanPack(const std::string& packPath, PackReport& report, std::string& error);

// Writes every record of a sound pack under `folder`, creating folders and
// replacing files. Refuses (writing nothing) a damaged pack.
bool extractPack(const std::string& packPath, const std::string& folder, int64_t& written,
                 std::string& error);

std::string formatRecord(const VersionRecord& record);
std::optional<VersionRecord> parseRecord(const std::string& text);

bool writeTextFile(const std::string& path, const std::string& text, std::string& error);
bool readTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace packtool
