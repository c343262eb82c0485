// terrainbake: bakes a terrain data set from a seed (docs/terrain.md), or checks one.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/progress_line.h"
#include "common/tool_usage.h"
#include "engine/io/files.h"
#include "terrain/TerrainBakeFile.h"
#include "terrain/TileSettings.h"
#include "terrain_generator.h"

namespace {

// Exit statuses. 1 means a set that TerrainBakeFile::Read refuses, whether loaded by --check or
// just generated; 2 covers failed file reads and writes as well as bad arguments.
constexpr int kOk = 0, kBadData = 1, kUsage = 2;

// Printed both for a help request and after a refusal, so a new option has to be added here as
// well as in main's argument loop.
const char* kUsageText =
    "usage:\n"
    "  terrainbake --seed S --tiles N --out FILE [--tile-metres M] [--height M]\n"
    "              [--map-size T] [--lightmap-size T] [--tile-tex-resolution T]\n"
    "              [--patches-per-tile P] [--grass-density D] [--quiet]\n"
    "  terrainbake --check FILE\n";

int usage(const std::string& problem = "") {
  if (!problem.empty()) std::cerr << "terrainbake: " << problem << "\n";
  return toolusage::refuse(kUsageText);
}

// A whole number in [lo, hi], or false.
bool parseInt(const std::string& text, long lo, long hi, long& out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // The end pointer catches trailing text: "12x" stops at the x. Empty text needs its own test,
  // since there the end pointer already rests on the terminator.
  if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool parseFloat(const std::string& text, float lo, float hi, float& out) {
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  // Written as a negated range so that NaN, which fails every comparison, is refused; "v < lo || v
  // > hi" would let it in. An overflow such as 1e50 becomes infinity and fails the upper bound.
  if (text.empty() || *end != '\0' || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

int check(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (auto s = engine::Files::readAll(path, bytes); !s) {
    std::cerr << "terrainbake: " << s.message << "\n";
    return kUsage;
  }
  TerrainBakeData d;
  std::string error;
  if (!TerrainBakeFile::Read(bytes, d, error)) {
    std::cerr << "terrainbake: " << path << ": " << error << "\n";
    return kBadData;
  }
  // The version shown is the constant this tool was built with, not a value taken from the data
  // read.
  std::cout << path << ": version " << TerrainBakeData::kVersion << ", seed " << d.seed << ", "
            << d.tileSize << " x " << d.tileSize << " tiles over " << d.terrainSize[0] << " x "
            << d.terrainSize[1] << ", " << d.meshes.size() << " meshes, " << d.textures.size()
            << " textures, " << d.materials.size() << " materials, " << d.layers.size()
            << " grass layers, " << d.allDetailPos.size() << " grass instances\n";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsageText);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Recognised only as exactly two arguments. With anything extra, --check falls through to the
  // option loop and is refused there as unknown.
  if (args.size() == 2 && args[0] == "--check") return check(args[1]);
  terrainbake::GeneratorOptions o;
  std::string out;
  // Zero is a valid seed, so whether one was given has to be tracked apart from its value.
  bool seedGiven = false, tilesGiven = false, quiet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Handled before a value is fetched, because it takes none and would otherwise swallow the
    // next argument.
    if (a == "--quiet") {  // no progress line, even on a terminal
      quiet = true;
      continue;
    }
    if (i + 1 >= args.size()) return usage(a + " needs a value");
    // The next argument is taken whatever it looks like: "--out --quiet" names a file "--quiet". A
    // repeated option overwrites the earlier one.
    const std::string& v = args[++i];
    long n = 0;
    bool ok = true;
    if (a == "--seed") {
      ok = parseInt(v, 0, 0xFFFFFFFFl, n);
      // After a failed parse n is still 0 and is stored here, but the test of ok below the chain
      // returns before it can be used.
      o.seed = static_cast<uint32_t>(n);
      seedGiven = true;
    } else if (a == "--tiles") {
      ok = parseInt(v, 1, 45, n);  // 45 * 45 = 2025 tiles, within the tile table
      o.tiles = static_cast<int>(n);
      tilesGiven = true;
    } else if (a == "--out") {
      out = v;
    } else if (a == "--tile-metres") {
      ok = parseFloat(v, 1, 10000, o.tileMetres);
    } else if (a == "--height") {
      ok = parseFloat(v, 0, 10000, o.heightMetres);
    } else if (a == "--map-size") {
      ok = parseInt(v, 1, TerrainBakeFile::kMaxTextureSize, n);
      o.mapSize = static_cast<int>(n);
    } else if (a == "--lightmap-size") {
      ok = parseInt(v, 1, TerrainBakeFile::kMaxTextureSize, n);
      o.lightmapSize = static_cast<int>(n);
    } else if (a == "--tile-tex-resolution") {
      ok = parseInt(v, 1, TerrainBakeFile::kMaxTileTexResolution, n);
      // A second limit besides the range, on the texels of the whole tile cache; it is worked out
      // only for values already in range.
      if (ok && TileCacheTexels(terrainbake::kTileTexSlots, n) > kMaxTileCacheTexels)
        return usage(TileCacheRefusal(terrainbake::kTileTexSlots, n) + " (--tile-tex-resolution " +
                     v + ")");
      o.tileTexResolution = static_cast<int>(n);
    } else if (a == "--patches-per-tile") {
      ok = parseInt(v, 1, 64, n);
      o.patchesPerTile = static_cast<int>(n);
    } else if (a == "--grass-density") {
      ok = parseFloat(v, 0, 16, o.grassDensity);
    } else {
      return usage("unknown option " + a);
    }
    if (!ok) return usage("bad value for " + a + ": " + v);
  }
  if (!seedGiven || !tilesGiven || out.empty())
    return usage("--seed, --tiles and --out are needed");
  // Checked after the loop because the two options can come in either order. The largest inputs,
  // 45 tiles and 64 patches a side, give 2880 * 2880 = 8,294,400 patches.
  if (int64_t(o.tiles) * o.patchesPerTile * o.tiles * o.patchesPerTile >
      TerrainBakeFile::kMaxPatches)
    return usage("too many grass patches");

  toolprogress::ProgressLine progress("terrainbake", quiet, "steps");
  progress.setTotals(uint64_t(terrainbake::StepCount(o)), 0);
  // Holds progress by reference, so progress must outlive the Generate call that receives these
  // options.
  o.onStep = [&progress] { progress.add(1, 0); };
  const TerrainBakeData data = terrainbake::Generate(o);
  progress.finish();
  const std::vector<uint8_t> bytes = TerrainBakeFile::Write(data);
  // What is written must read back: the tool never leaves a set the player refuses.
  TerrainBakeData again;
  std::string error;
  // Runs before anything is written, so a refused set leaves an existing output file untouched.
  // Only the verdict matters; the decoded copy is dropped.
  if (!TerrainBakeFile::Read(bytes, again, error)) {
    std::cerr << "terrainbake: the set made is not sound: " << error << "\n";
    return kBadData;
  }
  if (auto s = engine::Files::writeAll(out, bytes.data(), bytes.size()); !s) {
    std::cerr << "terrainbake: " << s.message << "\n";
    return kUsage;
  }
  std::cout << out << ": " << o.tiles << " x " << o.tiles << " tiles, " << data.allDetailPos.size()
            << " grass instances, " << bytes.size() << " bytes\n";
  return kOk;
}
