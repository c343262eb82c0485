/*
 * Keeps one grid of terrain heights for the whole program, stitched together from the baked tile
 * meshes, and lets Lua query it. ShowcaseGround::Take replaces the grid and remembers the renderer
 * it came from; the bound functions read that shared state, so they depend on which terrain was
 * taken last. With no ground, heights and grass calls give nil and the bounds are four zeros.
 */
#include "player/showcase_ground.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/core/object.h"
#include "engine/script/code_binder.h"
#include "hotfix/HotfixBindings.h"
#include "terrain/DetailsBelowHeight.h"
#include "terrain/TerrainRuntimeRenderer.h"

namespace player {

namespace {

constexpr int kCells = 16;  // a baked full-detail tile: 17 x 17 vertices

struct Ground {
  float minX = 0, minZ = 0, sizeX = 0, sizeZ = 0;
  int side = 0;  // vertices per side of the whole terrain
  std::vector<float> heights;
  engine::Ref<TerrainRuntimeRenderer> renderer;  // whose grass the logic may still thin
};

Ground& ground() {
  static Ground g;
  return g;
}

// Blends the four vertices around the point. With minX 0, sizeX 64 and side 33, x = 5 gives u =
// 2.5: halfway between columns 2 and 3.
std::optional<float> heightAt(float x, float z) {
  const Ground& g = ground();
  if (g.heights.empty()) return std::nullopt;
  const float u = (x - g.minX) / g.sizeX * float(g.side - 1);
  const float v = (z - g.minZ) / g.sizeZ * float(g.side - 1);
  // Written as a negation so that NaN coordinates are refused too.
  if (!(u >= 0 && v >= 0 && u <= float(g.side - 1) && v <= float(g.side - 1))) return std::nullopt;
  // On the far edge u equals side - 1; the cell is held one back, so fu becomes 1 and i + 1 stays
  // inside the grid.
  const int i = std::min(int(u), g.side - 2), j = std::min(int(v), g.side - 2);
  const float fu = u - float(i), fv = v - float(j);
  auto h = [&](int a, int b) { return g.heights[size_t(b) * size_t(g.side) + size_t(a)]; };
  return (h(i, j) * (1 - fu) + h(i + 1, j) * fu) * (1 - fv) +
         (h(i, j + 1) * (1 - fu) + h(i + 1, j + 1) * fu) * fv;
}

// The instances are uploaded when the renderer starts: later changes would not be seen.
std::optional<int> dropGrassBelow(float level) {
  TerrainRuntimeRenderer* renderer = ground().renderer.get();
  if (!renderer || renderer->isInit) return std::nullopt;
  const int dropped = DropDetailsBelow(renderer->bindDetailsInfo, level);
  if (dropped < 0) return std::nullopt;
  return dropped;
}

}  // namespace

void ShowcaseGround::Take(TerrainRuntimeRenderer& renderer) {
  // Cleared first, so each early return below leaves no ground instead of the previous terrain's.
  Clear();
  const auto& info = renderer.bindTerrainInfo;
  const int n = info.tileSize;
  const auto& meshes = renderer.bindTilesInfo.meshes;
  if (n <= 0 || meshes.size() < size_t(n) * size_t(n) || info.TerrainSize.x <= 0 ||
      info.TerrainSize.y <= 0)
    return;
  Ground g;
  g.minX = info.StartPos.x;
  g.minZ = info.StartPos.y;
  g.sizeX = info.TerrainSize.x;
  g.sizeZ = info.TerrainSize.y;
  // Neighbouring tiles share their border vertices: two tiles per side give 33, not 34.
  g.side = n * kCells + 1;
  g.renderer = &renderer;
  g.heights.assign(size_t(g.side) * size_t(g.side), 0);
  for (int t = 0; t < n * n; ++t) {
    const auto& mesh = meshes[size_t(t)];
    if (!mesh || mesh->vertices().size() != size_t(kCells + 1) * (kCells + 1)) return;
    // Tiles run row by row along x: with n = 2, tile 3 starts at vertex (16, 16). A shared border
    // is written again by the later tile.
    for (int j = 0; j <= kCells; ++j)
      for (int i = 0; i <= kCells; ++i)
        g.heights[size_t((t / n) * kCells + j) * size_t(g.side) + size_t((t % n) * kCells + i)] =
            mesh->vertices()[size_t(j * (kCells + 1) + i)].y;
  }
  ground() = std::move(g);
}

void ShowcaseGround::Clear() {
  ground() = Ground{};
}

void ShowcaseGround::RegisterBinding() {
  HotfixBindings::AddLauncherBinding("showcase ground", [](lua_State* L) {
    engine::binding::Table(L, "ShowcaseGround")
        .fn("HeightAt", [](float x, float z) { return heightAt(x, z); })
        .fn("DropGrassBelow", [](float level) { return dropGrassBelow(level); })
        .fn("Bounds", [] {
          const Ground& g = ground();
          return std::tuple<float, float, float, float>{g.minX, g.minZ, g.sizeX, g.sizeZ};
        });
  });
}

}  // namespace player
