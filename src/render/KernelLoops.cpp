/*
 * Each kernel allocates an output image and fills it through forRows, reading the source with
 * sample and writing rounded bytes with store. The threads only read the source and write separate
 * rows, so they need no lock and the result does not depend on their number. Coordinates are
 * normalised, with texel centres at half steps.
 */
#include "render/KernelLoops.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

using engine::Bitmap;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  Rgba operator+(Rgba o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  Rgba operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
};

// Bilinear sample at normalised (u, v), edges clamped, as GL samples a texture.
Rgba sample(const Bitmap& img, float u, float v) {
  // Texel centres sit at half steps: in an image 4 wide, u = 0.375 gives x = 1, exactly texel 1
  // with no blending.
  float x = u * img.width - 0.5f, y = v * img.height - 0.5f;
  float fx = std::floor(x), fy = std::floor(y);
  float tx = x - fx, ty = y - fy;
  int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  auto texel = [&](int xi, int yi) {
    // Near a border the right or left neighbour falls outside, for example at index -1, and takes
    // the edge texel instead.
    xi = std::clamp(xi, 0, img.width - 1);
    yi = std::clamp(yi, 0, img.height - 1);
    const uint8_t* p = &img.pixels[(size_t(yi) * img.width + xi) * 4];
    return Rgba{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  };
  Rgba top = texel(x0, y0) * (1 - tx) + texel(x0 + 1, y0) * tx;
  Rgba bottom = texel(x0, y0 + 1) * (1 - tx) + texel(x0 + 1, y0 + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

uint8_t toByte(float v) {
  // Clamping first keeps the cast from wrapping; 0.5 becomes 127.5 and rounds to 128.
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void store(Bitmap& out, int x, int y, Rgba c) {
  uint8_t* p = &out.pixels[(size_t(y) * out.width + x) * 4];
  p[0] = toByte(c.r), p[1] = toByte(c.g), p[2] = toByte(c.b), p[3] = toByte(c.a);
}

// Runs `row(y)` for every row of `out`, split between `threads` threads.
void forRows(Bitmap& out, int threads, const std::function<void(int)>& row) {
  threads = std::clamp(threads, 1, std::max(1, out.height));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Rows are interleaved: with 3 threads, thread 1 takes rows 1, 4, 7 and so on. The calling
      // thread takes the share starting at row 0.
      for (int y = t; y < out.height; y += threads) row(y);
    });
  for (int y = 0; y < out.height; y += threads) row(y);
  // The workers use references to the caller's locals, so they must finish before this returns.
  for (auto& th : pool) th.join();
}

float luma(Rgba c) {
  return c.r * 0.299f + c.g * 0.587f + c.b * 0.114f;
}

}  // namespace

Bitmap KernelLoops::Fxaa(const Bitmap& src, int threads) {
  constexpr float kSpanMax = 8, kReduceMul = 1.0f / 8, kReduceMin = 1.0f / 128;
  Bitmap out(src.width, src.height);
  float tx = 1.0f / src.width, ty = 1.0f / src.height;
  forRows(out, threads, [&](int y) {
    for (int x = 0; x < src.width; ++x) {
      float u = (x + 0.5f) * tx, v = (y + 0.5f) * ty;
      Rgba centre = sample(src, u, v);
      float lNW = luma(sample(src, u - tx, v - ty)), lNE = luma(sample(src, u + tx, v - ty));
      float lSW = luma(sample(src, u - tx, v + ty)), lSE = luma(sample(src, u + tx, v + ty));
      float lM = luma(centre);
      float lMin = std::min({lM, lNW, lNE, lSW, lSE});
      float lMax = std::max({lM, lNW, lNE, lSW, lSE});
      // This direction runs along the edge, across the luma gradient. With a bright row above (1)
      // and a dark one below (0), dx is -2 and dy is 0, so the taps spread horizontally.
      float dx = -((lNW + lNE) - (lSW + lSE)), dy = (lNW + lSW) - (lNE + lSE);
      // Never below 1/128, so the division that follows is defined even in flat areas. In the
      // example above it is 0.0625, the scale is 16, and dx = -32 is clamped to -8 texels.
      float reduce = std::max((lNW + lNE + lSW + lSE) * 0.25f * kReduceMul, kReduceMin);
      float rcpDirMin = 1.0f / (std::min(std::fabs(dx), std::fabs(dy)) + reduce);
      dx = std::clamp(dx * rcpDirMin, -kSpanMax, kSpanMax) * tx;
      dy = std::clamp(dy * rcpDirMin, -kSpanMax, kSpanMax) * ty;
      auto at = [&](float k) { return sample(src, u + dx * k, v + dy * k); };
      Rgba a = (at(1.0f / 3 - 0.5f) + at(2.0f / 3 - 0.5f)) * 0.5f;
      // The four taps, at -1/2, -1/6, 1/6 and 1/2 of the span, weigh a quarter each.
      Rgba b = a * 0.5f + (at(-0.5f) + at(0.5f)) * 0.25f;
      float lB = luma(b);
      // A luma outside the neighbourhood's range means the wide taps reached unrelated detail, so
      // the narrow pair is used.
      Rgba c = (lB < lMin || lB > lMax) ? a : b;
      c.a = centre.a;
      store(out, x, y, c);
    }
  });
  return out;
}

Bitmap KernelLoops::Blur(const Bitmap& src, int pass, float spread, int threads) {
  Bitmap out(src.width, src.height);
  float tx = 1.0f / src.width, ty = 1.0f / src.height;
  float sx = pass == 0 ? tx * spread : 0, sy = pass == 0 ? 0 : ty * spread;
  forRows(out, threads, [&](int y) {
    for (int x = 0; x < src.width; ++x) {
      float u = (x + 0.5f) * tx, v = (y + 0.5f) * ty;
      // The weights add up to 1 (0.375 + 2 * 0.25 + 2 * 0.0625), which keeps the brightness.
      Rgba c =
          sample(src, u, v) * 0.375f +
          (sample(src, u - sx, v - sy) + sample(src, u + sx, v + sy)) * 0.25f +
          (sample(src, u - 2 * sx, v - 2 * sy) + sample(src, u + 2 * sx, v + 2 * sy)) * 0.0625f;
      store(out, x, y, c);
    }
  });
  return out;
}

Bitmap KernelLoops::Resize(const Bitmap& src, int width, int height, int threads) {
  Bitmap out(width, height);
  forRows(out, threads, [&](int y) {
    // Each pixel blends at most 2 x 2 source texels, so a strong reduction skips the texels
    // between them.
    for (int x = 0; x < width; ++x)
      store(out, x, y, sample(src, (x + 0.5f) / width, (y + 0.5f) / height));
  });
  return out;
}
