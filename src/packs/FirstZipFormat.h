#pragma once
// Pieces of the base-pack stage shared by its updater and its downloader:
// the chunk files of a version.
#include <cstdint>
#include <string>
#include <vector>

// Chunk k of version V is "QelTempFirstZipAB" + V + "_" + k inside the chunk folder.
struct FirstZipChunk {
  int index = 0;
  std::string path;
  int64_t length = 0;
};

class FirstZipChunks {
 public:
  static constexpr const char* kFolder = "TempFirstZabFile";
  static constexpr const char* kPrefix = "QelTempFirstZipAB";

  // File name (without folder) of chunk `index` of `version`.
  static std::string FileName(int version, int index);
  // The chunk index when `fileName` is exactly a chunk name of `version`, else -1.
  static int IndexOf(const std::string& fileName, int version);
  // The chunk files of `version` in `folder`, by index. Other entries, links among them,
  // are left out; a folder that is a link holds none.
  static std::vector<FirstZipChunk> Scan(const std::string& folder, int version);
  // True when the chunks are 0, 1, 2 … with no index missing.
  static bool AreWhole(const std::vector<FirstZipChunk>& chunks);
  // Deletes every entry of `folder` that is not a chunk file of `version`.
  static void RemoveOthers(const std::string& folder, int version);
  // Deletes every chunk file of `version` in `folder`.
  static void RemoveAll(const std::string& folder, int version);
};
