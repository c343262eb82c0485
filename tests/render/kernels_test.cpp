// The full-screen kernels on the GPU against their CPU loops.
#include "engine/render/draw.h"
#include "render/KernelLoops.h"
#include "render/RenderShaders.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

// Hard-edged shapes and a gradient: edges for FXAA, detail for the blur.
Bitmap testPattern(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A disc of radius about 12 around (20, 24). It is tested first below, so it covers the
      // wedge where they meet.
      bool disc = (x - 20) * (x - 20) + (y - 24) * (y - 24) < 150;
      bool wedge = y > x / 2 + 30;
      // Stays within a byte up to a width of 64: 63 * 4 = 252.
      uint8_t g = static_cast<uint8_t>(x * 4);
      b.set(x, y,
            disc    ? Rgba32{250, 240, 20, 255}
            : wedge ? Rgba32{10, 30, 200, 255}
                    : Rgba32{g, 90, uint8_t(255 - g), 255});
    }
  return b;
}

// Fraction of pixels whose channels all lie within `tolerance` of the other image's.
double agreement(const Bitmap& a, const Bitmap& b, int tolerance = 2) {
  // A pixel counts only if all four channels agree, alpha included. Both images must have the same
  // size.
  int same = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      Rgba32 p = a.at(x, y), q = b.at(x, y);
      same += std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
              std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
    }
  return double(same) / (a.width * a.height);
}

class KernelsTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterRenderShaders();
  }
  static Bitmap onGpu(const Bitmap& src, Material& m, int pass) {
    auto tex = std::make_shared<Texture2D>(src.width, src.height);
    tex->setPixels(src);
    // The target is as large as the source, so each output pixel lines up with one texel, as in
    // the CPU loops.
    auto out = std::make_shared<RenderTexture>(src.width, src.height);
    blit(tex, out, &m, pass);
    return out->readPixels();
  }
};

TEST(KernelLoopsTest, BlurKeepsFlatImagesAndSpreadsAnImpulseSymmetrically) {
  Bitmap flat(9, 9, {100, 150, 200, 255});
  for (int pass : {0, 1})
    for (float spread : {1.0f, 1.6f})
      EXPECT_EQ(KernelLoops::Blur(flat, pass, spread).pixels, flat.pixels);
  // A single white pixel in the middle shows the kernel's weights directly, as the values around
  // it.
  Bitmap impulse(9, 9, {0, 0, 0, 255});
  impulse.set(4, 4, {255, 255, 255, 255});
  Bitmap h = KernelLoops::Blur(impulse, 0, 1);
  Bitmap v = KernelLoops::Blur(impulse, 1, 1);
  int sum = 0;
  for (int x = 0; x < 9; ++x) {
    sum += h.at(x, 4).r;
    // Columns x and 8 - x lie equally far from the centre column 4.
    EXPECT_EQ(h.at(x, 4).r, h.at(8 - x, 4).r) << x;
    EXPECT_EQ(v.at(4, x).r, h.at(x, 4).r) << "the vertical pass is the horizontal one turned";
  }
  // Each weight is rounded to a byte by itself, so the sum may miss 255 slightly.
  EXPECT_NEAR(sum, 255, 2) << "the weights sum to 1";
  EXPECT_EQ(h.at(4, 3).r, 0) << "pass 0 stays in its row";
  EXPECT_GT(h.at(2, 4).r, 0);
  // At spread 1 the kernel reaches two pixels to each side: column 2 still gets light, column 1
  // none.
  EXPECT_EQ(h.at(1, 4).r, 0);
}

TEST_F(KernelsTest, BlurOnTheGpuAgreesWithItsLoopAndItsTwinReadsItsOwnSpread) {
  Bitmap src = testPattern(64, 48);
  auto blur = Material::create(Shader::find("Hidden/GaussianBlur"));
  for (float spread : {1.0f, 1.6f}) {
    SCOPED_TRACE(spread);
    blur->setFloat("_BlurSpread", spread);
    for (int pass : {0, 1})
      EXPECT_GE(agreement(onGpu(src, *blur, pass), KernelLoops::Blur(src, pass, spread)), 0.99);
  }
  Bitmap flat(16, 16, {90, 180, 30, 255});
  // Every pixel must pass here, within one step.
  EXPECT_GE(agreement(onGpu(flat, *blur, 0), flat, 1), 1.0);

  auto twin = Material::create(Shader::find("Hidden/GaussianBlur"));
  // The keyword makes the shader read the other spread property. Both are set, to 1 and 1.6, so
  // the result shows which one was used.
  twin->enableKeyword("PLANNAR_REFLECTION_BLUR");
  twin->setFloat("_BlurSpread", 1);
  twin->setFloat("_PlannarReflectionBlurSpread", 1.6f);
  EXPECT_GE(agreement(onGpu(src, *twin, 1), KernelLoops::Blur(src, 1, 1.6f)), 0.99);
  // Counts exact matches only, so that even small differences between the two spreads tell them
  // apart.
  EXPECT_LT(agreement(onGpu(src, *twin, 1), KernelLoops::Blur(src, 1, 1.0f), 0), 0.9);
}

TEST_F(KernelsTest, FxaaOnTheGpuAgreesWithItsLoopAndSoftensEdges) {
  Bitmap src = testPattern(64, 48);
  auto fxaa = Material::create(Shader::find("Hidden/FXAA"));
  Bitmap gpu = onGpu(src, *fxaa, 0);
  // The second argument is the number of threads.
  Bitmap cpu = KernelLoops::Fxaa(src, 2);
  EXPECT_GE(agreement(gpu, cpu), 0.99);
  // The two limits work together: more than 1 percent of the pixels must change at all, yet more
  // than half must stay within 2 steps of the source.
  EXPECT_LT(agreement(gpu, src, 0), 0.99) << "edges changed";
  EXPECT_GT(agreement(gpu, src, 2), 0.5) << "flat areas kept";
  EXPECT_EQ(KernelLoops::Fxaa(src, 1).pixels, cpu.pixels) << "threads change nothing";
}

}  // namespace
}  // namespace rendertest
