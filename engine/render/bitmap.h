#pragma once
// A CPU image: 8-bit RGBA pixels, row 0 at the top (as PNG files store them).
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct Rgba32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba32&) const = default;
};

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  Bitmap() = default;
  Bitmap(int w, int h, Rgba32 fill = {}) : width(w), height(h), pixels(size_t(w) * h * 4) {
    for (int i = 0; i < w * h; ++i) set(i % w, i / w, fill);
  }
  bool empty() const { return width <= 0 || height <= 0; }
  // (x, y) with y counted from the top row.
  Rgba32 at(int x, int y) const {
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void set(int x, int y, Rgba32 c) {
    uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
};

// Writes `image` as an 8-bit RGBA PNG. False, with an error line, when it cannot.
bool writePng(const std::string& path, const Bitmap& image);
// Encodes `image` as an 8-bit RGBA PNG in memory, for a caller that writes the file its own way
// (engine::Files). False, with the reason in `error`, when it cannot.
bool encodePng(const Bitmap& image, std::vector<uint8_t>& out, std::string* error = nullptr);
// The largest picture readPng takes: a side of at most kMaxPngSide pixels and at most
// kMaxPngBytes of RGBA pixels (8192 x 8192). A header asking for more is refused before
// anything is allocated.
constexpr int kMaxPngSide = 16384;
constexpr uint64_t kMaxPngBytes = uint64_t(256) << 20;
// Reads a PNG into 8-bit RGBA. False, with an error line, when it cannot or when the picture
// is larger than the limits above.
bool readPng(const std::string& path, Bitmap& out);

}  // namespace engine
