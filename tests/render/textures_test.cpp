// Render textures and their temporary pool; blits; PNG files.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/render/draw.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using TexturesTest = RenderTest;

// Walks one pool entry through its life: taken, released, handed out again, released and finally
// freed after idle frames. The calls build on each other, since each expected count depends on the
// releases and frames before it.
TEST_F(TexturesTest, PoolReusesAgesOutAndRefusesBadReleases) {
  RenderTextureDescriptor d{16, 8, 0};
  auto a = RenderTexture::getTemporary(d);
  ASSERT_TRUE(a);
  RenderTexture::releaseTemporary(a);
  // The test still holds a, so a newly made texture could not sit at the same address; equal
  // pointers therefore prove reuse.
  auto b = RenderTexture::getTemporary(d);
  EXPECT_EQ(a, b) << "a free texture of the same description is reused";
  // Only the third field differs, 16 against 0, and that is enough to rule out a match. With b
  // taken again, two textures are now in use.
  auto other = RenderTexture::getTemporary(RenderTextureDescriptor{16, 8, 16});
  EXPECT_NE(other, b);
  EXPECT_EQ(RenderTexture::temporaryStats().inUse, 2);

  LogCapture log;
  // This first release is valid and puts the texture on the free list. The two after it are each
  // logged and change nothing, so the free count stays at 1 rather than 2 or 3.
  RenderTexture::releaseTemporary(b);
  RenderTexture::releaseTemporary(b);                                      // twice
  RenderTexture::releaseTemporary(std::make_shared<RenderTexture>(4, 4));  // not from the pool
  EXPECT_EQ(log.count("RenderTexture::releaseTemporary: the texture is not a temporary in use"),
            2u);
  EXPECT_EQ(RenderTexture::temporaryStats().free, 1);

  engine_->runFrame();
  engine_->runFrame();
  EXPECT_EQ(RenderTexture::temporaryStats().free, 1) << "two idle frames keep it";
  engine_->runFrame();
  EXPECT_EQ(RenderTexture::temporaryStats().free, 0) << "the third frees it";
  EXPECT_EQ(RenderTexture::temporaryStats().freed, 1);
  // It stayed in use through all three frames, so ageing passed it by and the freed count of 1 is
  // b's texture alone.
  RenderTexture::releaseTemporary(other);
}

TEST_F(TexturesTest, SizesOutsideTheDeviceRangeAreRefused) {
  LogCapture log;
  // A zero side, a negative side and one texel past the device's own maximum, so the upper case
  // follows whatever GPU runs the test.
  for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {gpuInfo().maxTextureSize + 1, 4}}) {
    RenderTexture t(w, h);
    EXPECT_FALSE(t.create()) << w << "x" << h;
    EXPECT_FALSE(t.isCreated());
    EXPECT_FALSE(RenderTexture::getTemporary(w, h));
  }
  EXPECT_TRUE(log.contains("is outside 1.."));
  // Six attempts, a create and a pool request for each size, must leave no texture behind on the
  // GPU.
  EXPECT_EQ(GpuResources::live(GpuKind::Texture), 0);
  // Unlike a bad size, an unknown format is not refused: the constructor logs it and falls back to
  // format 0, before create() is called.
  RenderTexture unknown(RenderTextureDescriptor{4, 4, 0, 77});
  EXPECT_EQ(unknown.descriptor().format, 0);
  EXPECT_TRUE(log.contains("unknown format 77"));
}

TEST_F(TexturesTest, OnlyTheChosenArraySliceIsWritten) {
  RenderTextureDescriptor d{8, 8};
  d.dimension = TextureDimension::Tex2DArray;
  d.volumeDepth = 3;
  auto t = std::make_shared<RenderTexture>(d);
  // All slices start black, so a later clear that spilled out of slice 2 would turn slice 0 or 1
  // red.
  for (int s = 0; s < 3; ++s) {
    ASSERT_TRUE(setRenderTarget(t, s));
    clearRenderTarget(false, true, {0, 0, 0, 1});
  }
  ASSERT_TRUE(setRenderTarget(t, 2));
  clearRenderTarget(false, true, {1, 0, 0, 1});
  EXPECT_PIXEL(t->readPixels(0), 3, 3, kBlack);
  EXPECT_PIXEL(t->readPixels(1), 3, 3, kBlack);
  EXPECT_PIXEL(t->readPixels(2), 3, 3, kRed);
}

TEST_F(TexturesTest, MultisampledTargetsAreResolvedBeforeReading) {
  // A white triangle over the lower-left half, drawn straight in clip space.
  auto tri = Mesh::create();
  tri->setVertices({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}});
  tri->setTriangles({0, 1, 2});
  auto white = unlit({1, 1, 1, 1});
  // With this and the identity model matrix passed to drawMesh, the vertices reach clip space
  // unchanged. The slanted edge then runs corner to corner across the target.
  white->setMatrix(Shader::propertyToID("_MatrixVP"), Matrix4x4::identity());
  // Returns the sample count the texture really got and how many pixels are neither nearly black
  // nor nearly white. With one sample a pixel is covered or not, so none lie between; with four, a
  // partly covered pixel resolves to about 64, 128 or 191. The diagonal crosses 16 pixels, so more
  // than 8 must be mixed.
  auto edgeShades = [&](int samples) {
    RenderTextureDescriptor d{16, 16};
    d.msaaSamples = samples;
    auto t = std::make_shared<RenderTexture>(d);
    EXPECT_TRUE(setRenderTarget(t));
    clearRenderTarget(false, true, {0, 0, 0, 1});
    drawMesh(*tri, 0, Matrix4x4::identity(), *white);
    Bitmap b = t->readPixels();
    int between = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) between += b.at(x, y).r > 10 && b.at(x, y).r < 245;
    return std::pair{t->descriptor().msaaSamples, between};
  };
  EXPECT_EQ(edgeShades(1), (std::pair{1, 0}));
  auto [samples, between] = edgeShades(3);  // rounds up to 4
  EXPECT_EQ(samples, 4);
  EXPECT_GT(between, 8) << "edge pixels mix covered and uncovered samples";
}

TEST_F(TexturesTest, BlitsCopyExactlyAverageWhenHalvingAndAllowTheSameTarget) {
  auto src = std::make_shared<Texture2D>(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      src->setPixel(x, y, {uint8_t(x * 60), uint8_t(y * 60), uint8_t((x + y) * 20), 255});
  // Point filtering at equal size maps each texel to one pixel, which is why the comparison can be
  // exact.
  src->filterMode = FilterMode::Point;
  auto same = std::make_shared<RenderTexture>(4, 4);
  blit(src, same);
  Bitmap copied = same->readPixels();
  EXPECT_EQ(copied.pixels, src->pixels().pixels);

  // Bilinear weights the four texels around a block's centre equally. In the first block red is 0,
  // 60, 0, 60, giving 30, and blue is 0, 20, 20, 40, giving 20; in the last, red 120 and 180 give
  // 150.
  src->filterMode = FilterMode::Bilinear;
  auto half = std::make_shared<RenderTexture>(2, 2);
  blit(src, half);
  Bitmap h = half->readPixels();
  // Each output pixel samples the middle of a 2 x 2 block: the block's average.
  EXPECT_PIXEL(h, 0, 0, (Rgba32{30, 30, 20, 255}));
  EXPECT_PIXEL(h, 1, 1, (Rgba32{150, 150, 100, 255}));

  blit(same, same);  // through a scratch copy
  EXPECT_EQ(same->readPixels().pixels, copied.pixels);
}

TEST_F(TexturesTest, ADrawNeverSamplesItsOwnTarget) {
  auto t = std::make_shared<RenderTexture>(4, 4);
  ASSERT_TRUE(setRenderTarget(t));
  // White first, so the black read back at the end can only come from the draws, not from a target
  // left untouched.
  clearRenderTarget(false, true, {1, 1, 1, 1});
  auto copy = Material::create(Shader::find("Hidden/BlitCopy"));
  copy->setTexture("_SourceTex", t);
  LogCapture log;
  auto quad = Mesh::quad();
  // The copy shader draws a full-screen triangle whatever the mesh: it reads its own target.
  drawMesh(*quad, 0, Matrix4x4::identity(), *copy);
  // The same draw again: it must give black once more but add no second log line.
  drawMesh(*quad, 0, Matrix4x4::identity(), *copy);
  EXPECT_PIXEL(t->readPixels(), 1, 1, (Rgba32{0, 0, 0, 255}));
  EXPECT_EQ(log.count("[render] a draw samples its own target; black stands in"), 1u);
}

TEST_F(TexturesTest, PngRoundTripAndUnwritablePath) {
  Bitmap b(3, 2, {10, 20, 30, 255});
  // One odd pixel in the last column and row, with partial alpha, exposes flipped rows, swapped
  // channels or lost alpha.
  b.set(2, 1, {200, 100, 50, 128});
  std::string path = ::testing::TempDir() + "render_round_trip.png";
  ASSERT_TRUE(writePng(path, b));
  Bitmap back;
  ASSERT_TRUE(readPng(path, back));
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.pixels, b.pixels);
  std::filesystem::remove(path);
  LogCapture log;
  EXPECT_FALSE(writePng("/nonexistent-folder/x.png", b));
  EXPECT_TRUE(log.contains("writePng: cannot open /nonexistent-folder/x.png"));
}

// A PNG file of a signature, an IHDR for 8-bit RGBA of the given size, a tiny IDAT and IEND:
// what a hostile file needs to name any size.
std::string pngWithHeader(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The length counts the data alone, while the CRC covers type and data, as PNG requires. Correct
  // checksums let a reader get as far as judging the size instead of stopping at a damaged chunk.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
  };
  std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
  std::string idat{'\x78', '\x9c', '\x63', '\x00', '\x00', '\x00', '\x01', '\x00', '\x01'};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

TEST(PngLimitsTest, APictureTooLargeIsRefusedBeforeItIsAllocated) {
  const std::string path = ::testing::TempDir() + "render_hostile.png";
  const std::string limit = "pixels is more than a picture may hold (16384 a side, 256 MiB)";
  struct Case {
    const char* what;
    uint32_t width, height;
    const char* logged;
  };
  // At 4 bytes a pixel, 65536 x 16384 is exactly 2^32 bytes, which is 0 in 32 bits, and 100000 x
  // 100000 wraps to 1345294336. 16385 x 1 needs just 65540 bytes, so only the side limit stops it;
  // 8193 x 8193 passes the side limit but needs 268500996 bytes, over the 268435456 allowed. The
  // last width exceeds PNG's 2^31 - 1, so it gets the general read error.
  for (const Case& c : {
           Case{"a 32-bit size that wraps", 100000, 100000, limit.c_str()},
           Case{"a size that wraps to exactly 4 GiB", 65536, 16384, limit.c_str()},
           Case{"one pixel too wide", 16385, 1, limit.c_str()},
           Case{"one pixel too tall", 1, 16385, limit.c_str()},
           Case{"more bytes than the budget", 8193, 8193, limit.c_str()},
           Case{"a width past the format", 0x80000000u, 1, "readPng: cannot read"},
       }) {
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before readPng opens it.
    std::ofstream(path, std::ios::binary) << pngWithHeader(c.width, c.height);
    // A fresh capture for each case, so a message from an earlier one cannot satisfy the check.
    LogCapture log;
    Bitmap out;
    EXPECT_FALSE(readPng(path, out)) << c.what;
    EXPECT_TRUE(log.contains(c.logged)) << c.what;
    EXPECT_TRUE(out.pixels.empty()) << c.what;
  }
  std::filesystem::remove(path);
}

TEST(PngLimitsTest, APictureAtTheLimitsReadsBack) {
  const std::string path = ::testing::TempDir() + "render_widest.png";
  // Each shape puts one side exactly on the 16384 limit, showing that the limit itself is allowed.
  // At 131072 bytes, both stay far below the byte budget.
  for (auto [w, h] : {std::pair{16384, 2}, std::pair{2, 16384}}) {
    Bitmap wide(w, h, {1, 2, 3, 255});
    // Marks the very last pixel, so a long row or column cut short or shifted would not compare
    // equal.
    wide.set(w - 1, h - 1, {9, 8, 7, 6});
    ASSERT_TRUE(writePng(path, wide));
    Bitmap back;
    ASSERT_TRUE(readPng(path, back)) << w << " x " << h;
    EXPECT_EQ(back.pixels, wide.pixels);
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace rendertest
