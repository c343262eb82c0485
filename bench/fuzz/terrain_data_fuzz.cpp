// A terrain data set file (docs/terrain.md): read, checked against what the reader promises,
// written back to the same bytes, and put on a renderer by the loader. A refused file says why
// and leaves the output as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "terrain/TerrainBakeFile.h"
#include "terrain/TerrainDataLoader.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainShaders.h"
#include "terrain/TileSettings.h"

namespace {

using Data = TerrainBakeData;

// Aborts instead of using assert, so the checks still run in a build with NDEBUG.
void check(bool holds) {
  if (!holds) std::abort();
}

// For a list of 3, the indices 0 to 2 pass and 3 fails; -1 passes only where the reference is
// optional, and -2 never does.
bool withinList(int index, size_t size, bool optional) {
  return (optional && index == -1) || (index >= 0 && size_t(index) < size);
}

// Order matters here: list sizes are checked before the loops that index by them, so a broken
// promise ends in an abort and not in a read past a list's end.
void checkInvariants(const Data& d) {
  // Widened before multiplying, so the product is not computed in a narrower type; a negative side
  // is caught by the next check before the count is used.
  const size_t tiles = size_t(d.tileSize) * size_t(d.tileSize);
  check(d.tileSize >= 1 && tiles <= size_t(TerrainBakeFile::kMaxTiles));
  check(d.tileMeshes.size() == tiles && d.tileLodMeshes.size() == tiles);
  for (size_t t = 0; t < tiles; ++t)
    check(withinList(d.tileMeshes[t], d.meshes.size(), true) &&
          withinList(d.tileLodMeshes[t], d.meshes.size(), true));
  check(d.tileTexCount >= 0 && d.tileTexCount <= TerrainBakeFile::kMaxTileTexCount);
  // The resolution has no upper limit of its own here; it is bounded through the texel total it
  // makes together with the count.
  check(d.tileTexResolution >= 1 &&
        TileCacheTexels(d.tileTexCount, d.tileTexResolution) <= kMaxTileCacheTexels);
  check(d.terrainSize[0] > 0 && d.terrainSize[1] > 0);
  for (const auto& t : d.textures)
    check(t.width >= 1 && t.height >= 1 && t.rgba.size() == size_t(t.width) * t.height * 4);
  for (const auto& m : d.meshes) {
    // A mesh needs vertices but may have no triangles, as an empty index list passes.
    check(!m.positions.empty() && m.indices.size() % 3 == 0);
    for (uint16_t i : m.indices) check(i < m.positions.size());
    check(m.normals.empty() || m.normals.size() == m.positions.size());
    check(m.uvs.empty() || m.uvs.size() == m.positions.size());
  }
  // Only texture properties hold an index into another list, and there -1 is refused.
  for (const auto& m : d.materials)
    for (const auto& p : m.properties)
      if (p.kind == Data::Property::Kind::Texture)
        check(withinList(p.texture, d.textures.size(), false));
  check(withinList(d.tileTexGenMaterial, d.materials.size(), false) &&
        withinList(d.tileRenderMaterial, d.materials.size(), false));
  // With no patches the four lists must be empty and the sum below is 0, so such a layer can hold
  // no instances.
  const size_t patches = size_t(d.patchCount[0]) * size_t(d.patchCount[1]);
  for (const auto& l : d.layers) {
    check(withinList(l.mesh, d.meshes.size(), true) &&
          withinList(l.material, d.materials.size(), true));
    // With 10 detail positions, a start of 6 allows 4 instances but not 5.
    check(l.instanceCount >= 0 && l.startIndex >= 0 &&
          size_t(l.startIndex) + size_t(l.instanceCount) <= d.allDetailPos.size());
    check(l.patchInstanceCount.size() == patches && l.patchStartIndex.size() == patches &&
          l.patchSize.size() == patches && l.patchCenter.size() == patches);
    int64_t sum = 0;
    // A layer starting at 10 with 5 instances ends at 15: a patch starting at 12 may hold 3, not
    // 4.
    for (size_t p = 0; p < patches; ++p) {
      // An empty patch's start means nothing.
      check(l.patchInstanceCount[p] == 0 ||
            (l.patchInstanceCount[p] > 0 && l.patchStartIndex[p] >= l.startIndex &&
             int64_t(l.patchStartIndex[p]) + l.patchInstanceCount[p] <=
                 int64_t(l.startIndex) + l.instanceCount));
      sum += l.patchInstanceCount[p];
    }
    check(sum == l.instanceCount);
  }
}

// The engine member is constructed before the constructor body runs, so it exists when the game
// object is created.
struct Stage {
  Stage() {
    engine::Log::setConsoleEnabled(false);
    RegisterTerrainShaders();
    renderer = engine::GameObject::create("Terrain")->addComponent<TerrainRuntimeRenderer>();
  }
  engine::Engine engine;
  TerrainRuntimeRenderer* renderer = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The renderer keeps what earlier inputs applied, so the checks after Apply also cover replacing
  // one data set by another.
  static Stage* stage = new Stage();  // kept for the whole run: one engine per process
  const std::vector<uint8_t> bytes(data, data + size);
  Data d;
  // A marker that shows whether a refused read touched the output.
  d.seed = 0xFEEDu;
  std::string error;
  if (!TerrainBakeFile::Read(bytes, d, error)) {
    check(!error.empty() && d.seed == 0xFEEDu && d.meshes.empty());
    return 0;
  }
  checkInvariants(d);
  // Comparing with the whole input means accepted bytes that the data does not carry, such as a
  // trailing one, would abort here.
  check(TerrainBakeFile::Write(d) == bytes);

  TerrainDataLoader::Result loaded;
  if (!TerrainDataLoader::Apply(d, *stage->renderer, loaded, error)) {
    // The one refusal allowed after a good read, recognised by its message, so rewording that
    // message in the loader means changing this text too.
    check(error.find("which this program does not have") != std::string::npos);
    return 0;
  }
  const TerrainRuntimeRenderer& r = *stage->renderer;
  check(r.bindTerrainInfo.tileSize == d.tileSize);
  check(r.bindTileSettings.tileTexCount == d.tileTexCount &&
        r.bindTileSettings.tileTexResolution == d.tileTexResolution);
  check(r.bindTilesInfo.meshes.size() == d.tileMeshes.size());
  check(r.bindDetailsInfo.layerCount == int(d.layers.size()) &&
        r.bindDetailsInfo.allDetailPos.size() == d.allDetailPos.size());
  check(loaded.textures.size() == d.textures.size() &&
        loaded.materials.size() == d.materials.size());
  return 0;
}
