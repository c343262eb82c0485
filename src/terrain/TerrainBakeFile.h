#pragma once
// The file of a baked terrain data set (docs/terrain.md): a versioned,
// little-endian sequence of tagged sections.
//
// `Write` stores what it is given. `Read` checks every size, count, index
// and value before it keeps anything, and refuses a damaged file with one
// line that names the section and what is wrong.
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/TerrainBakeData.h"

class TerrainBakeFile {
 public:
  static constexpr char kMagic[4] = {'K', 'T', 'R', 'N'};
  // Limits of what a file may hold (a set past them is refused).
  static constexpr int kMaxTiles = 2048;  // n * n: the tile table's capacity
  static constexpr int kMaxTileTexCount = 63;
  static constexpr int kMaxTileTexResolution = 2048;
  static constexpr int kMaxTextureSize = 4096;
  static constexpr int kMaxLayers = 16;
  static constexpr int kMaxPatches = 1 << 20;
  static constexpr int kMaxNameLength = 255;

  static std::vector<uint8_t> Write(const TerrainBakeData& data);
  // False with `error` set when the bytes are not a sound data set; `out` is then untouched.
  static bool Read(const std::vector<uint8_t>& bytes, TerrainBakeData& out, std::string& error);
};
