#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "render/render_fixture.h"
#include "terrain/terrain_fixture.h"

using namespace terraintest;
using rendertest::kBlack;

namespace {

Bitmap screen() {
  return RenderPipeline::current().screen()->readPixels();
}

// What the probe material leaves on a tile drawn from `slice` at screen pixel (x, y):
// the terrain UV under the pixel, and the scale of the range the slice was rendered with.
Rgba32 probe(int x, int y, bool ownSlice) {
  auto channel = [](float f) { return uint8_t(std::lround(f * 255)); };
  const float u = (x + 0.5f) / 64, v = 1 - (y + 0.5f) / 64;
  return {channel(u), channel(v), channel(ownSlice ? 1.0f / kTiles : 1.0f), 255};
}

TEST_F(TerrainTest, ATileShowsTheWholeTerrainSliceUntilItsOwnTextureIsReady) {
  addTopCamera();
  addTerrain();
  engine_->runFrame();
  const int tiles[] = {0, 1, 4, 5};  // the focus's tiles at the corner (0, 0), in queue order
  auto check = [&](int readyCount, const char* when) {
    Bitmap image = screen();
    for (int t = 0; t < kTiles * kTiles; ++t) {
      bool own = std::find(tiles, tiles + readyCount, t) != tiles + readyCount;
      for (auto [cx, cy] : {std::pair{1, 1}, std::pair{2, 3}}) {
        auto [x, y] = pixelIn(t % kTiles, t / kTiles, cx, cy);
        EXPECT_TRUE(rendertest::near(image.at(x, y), probe(x, y, own), 4))
            << when << ": tile " << t << " at (" << x << ", " << y << ") is "
            << rendertest::describe(image.at(x, y)) << ", want "
            << rendertest::describe(probe(x, y, own));
      }
    }
  };
  check(0, "slice 0 only");
  TerrainMeshRenderManager::GetManager().OnPositionUpdate({1, 0, 1}, 0);
  for (int ready = 1; ready <= 4; ++ready) {
    engine_->runFrame();
    check(ready, ("after " + std::to_string(ready) + " tile textures").c_str());
  }
}

TEST_F(TerrainTest, TilesPastTheSwitchDistanceDrawTheirLowerDetail) {
  addTopCamera();
  auto* r = addTerrain();
  // The camera is 7.07 from the four middle tiles' centres and 7.6 or more from the others.
  r->bindTileSettings.lodSwitchDistance = 7.3f;
  engine_->runFrame();
  Bitmap image = screen();
  for (int t = 0; t < kTiles * kTiles; ++t) {
    const int tx = t % kTiles, ty = t / kTiles;
    const bool full = (tx == 1 || tx == 2) && (ty == 1 || ty == 2);
    auto [lx, ly] = pixelIn(tx, ty, 0, 2);  // left half: drawn either way
    auto [rx, ry] = pixelIn(tx, ty, 3, 2);  // right half: only by the full mesh
    EXPECT_PIXEL_AT(image.at(lx, ly), probe(lx, ly, false));
    EXPECT_EQ(image.at(rx, ry) == kBlack, !full) << "tile " << t;
  }
}

TEST_F(TerrainTest, DestroyingTheTerrainRestoresTheLiveCounters) {
  addTopCamera();
  struct Live {
    std::array<int, kGpuKindCount> kinds{};
    BatchLiveCounts batch;
    bool operator==(const Live& o) const {
      return kinds == o.kinds && batch.groups == o.batch.groups &&
             batch.batches == o.batch.batches && batch.registrations == o.batch.registrations &&
             batch.buffers == o.batch.buffers;
    }
  };
  auto live = [] {
    Live l;
    for (int k = 0; k < kGpuKindCount; ++k) l.kinds[k] = GpuResources::live(GpuKind(k));
    l.batch = BatchRenderer::liveCounts();
    return l;
  };
  // A first terrain warms up what stays for the process (the shared triangle,
  // the interface's own buffers, the uploaded meshes); then the counters of a
  // scene without a terrain are taken.
  auto cycle = [&] {
    auto* r = addTerrain();
    engine_->runFrame();
    TerrainMeshRenderManager::GetManager().OnPositionUpdate({3, 0, 3}, 0);
    for (int i = 0; i < 3; ++i) engine_->runFrame();
    EXPECT_EQ(BatchRenderer::liveCounts().groups, 1);
    destroy(r->gameObject());
    engine_->runFrame();
  };
  cycle();
  const Live before = live();
  cycle();
  EXPECT_TRUE(live() == before) << "textures now " << live().kinds[int(GpuKind::Texture)]
                                << ", before " << before.kinds[int(GpuKind::Texture)];
  engine_->runFrame();
  Bitmap image = screen();
  EXPECT_PIXEL(image, 32, 32, kBlack) << "nothing of it is drawn";
}

}  // namespace

class ConstantPixelsTest : public TerrainTest {
 protected:
  bool constantBuffers() const override { return true; }
};

TEST_F(ConstantPixelsTest, TilesOfALaterConstantWindowDrawTheirOwnMesh) {
  // 1 KiB windows hold 220 instances: the lower-detail instances of tiles 76 … 143 of a
  // 12 x 12 terrain lie in the second window.
  BatchRenderer::current().setConstantWindowOverride(1024);
  data_ = std::make_unique<TinyTerrain>(12);
  GameObject* go = GameObject::create("Camera");
  go->transform()->setPosition({12, 12 / 0.57735027f, 12});
  go->transform()->setRotation(Quaternion::euler(90, 0, 0));
  go->addComponent<Camera>()->backgroundColor = {0, 0, 0, 1};
  auto* r = addTerrain();
  r->bindTileSettings.lodSwitchDistance = 0;
  engine_->runFrame();
  ASSERT_EQ(r->rtData->tileBatcher->batchcount, 2);
  Bitmap image = screen();
  const float px = 64.0f / 12;  // pixels per tile
  for (int t : {5, 100, 143}) {
    const int tx = t % 12, ty = t / 12;
    const int y = 63 - int((ty + 0.5f) * px);
    const Rgba32 left = image.at(int((tx + 0.25f) * px), y);
    const Rgba32 right = image.at(int((tx + 0.8f) * px), y);
    EXPECT_GT(left.b, 200) << "tile " << t << ": the whole-terrain slice";
    EXPECT_EQ(right, kBlack) << "tile " << t << ": only its lower-detail half";
  }
}
