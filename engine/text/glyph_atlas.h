#pragma once
// The glyph cache of an engine: every glyph drawn so far, rasterised once and
// packed into one atlas texture (an engine service).
//
// The atlas is a single-channel texture that samples as white with the
// glyph's coverage as alpha, so a glyph drawn with vertex colour c shows as c
// over its shape. Glyphs are packed on shelves with one pixel between them.
// When the atlas is full it doubles in height, keeping its glyphs where they
// are (their pixel rectangles stay valid, texture coordinates change), up to
// kMaxSize; when it cannot grow any more it is emptied and starts over, and
// glyph rectangles taken before are stale (clears() counts those). New glyphs
// reach the GPU with the next sampling, as one upload of the rows that
// changed.
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "engine/render/alpha_texture.h"
#include "engine/render/texture.h"
#include "engine/text/font_face.h"

namespace engine {
class Engine;
}

namespace engine::text {

// A glyph in the atlas: its rectangle there (pixels, y up from the bottom row),
// and its metrics at the size it was rasterised at.
struct AtlasGlyph {
  int x = 0, y = 0, width = 0, height = 0;
  int left = 0, top = 0, advance = 0;
};

class GlyphAtlasTexture : public Texture {
 public:
  explicit GlyphAtlasTexture(int width, int height);
  // Coverage, one byte a pixel, row 0 at the bottom.
  const std::vector<uint8_t>& coverage() const { return pixels_; }
  uint8_t coverageAt(int x, int y) const { return pixels_[size_t(y) * width + x]; }
  // Copies `rows` (w x h, row 0 at the top) so that its top-left lands at (x, y + h - 1).
  void put(int x, int y, int w, int h, const uint8_t* rows);
  void resize(int newHeight);  // keeps the pixels
  void clear();
  unsigned textureId() override;
  long uploads() const { return uploads_; }

 private:
  std::vector<uint8_t> pixels_;
  AlphaTexture gpu_;
  int dirtyFrom_ = 0, dirtyTo_ = 0;  // rows [from, to) to upload
  long uploads_ = 0;
};

class GlyphCache {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kInitialHeight = 256;
  static constexpr int kMaxSize = 4096;

  explicit GlyphCache(Engine& engine);
  static GlyphCache& current();

  // The glyph of `codepoint` in `face` at `pixelSize`, rasterised and packed on first use.
  const AtlasGlyph& glyph(FontFace& face, char32_t codepoint, int pixelSize);

  const std::shared_ptr<GlyphAtlasTexture>& texture() const { return texture_; }
  long clears() const { return clears_; }
  size_t glyphCount() const { return glyphs_.size(); }
  // Empties the cache and the atlas (back to its first size).
  void clear();

 private:
  bool pack(int w, int h, int& x, int& y);

  using Key = std::tuple<int, char32_t, int>;  // face, code point, pixel size
  std::map<Key, AtlasGlyph> glyphs_;
  std::shared_ptr<GlyphAtlasTexture> texture_;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  long clears_ = 0;
};

}  // namespace engine::text
