/*
 * Finds glyphs by face, code point and pixel size, and rasterises and packs those not met before.
 * The pixels live in a CPU copy that records a range of changed rows; textureId() uploads that
 * range, so asking for the id is what brings the GPU up to date. GlyphCache picks the place for
 * each glyph and grows or empties the texture.
 */
#include "engine/text/glyph_atlas.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/device.h"

namespace engine::text {

GlyphAtlasTexture::GlyphAtlasTexture(int w, int h)
    : Texture("glyph atlas", w, h), pixels_(size_t(w) * h) {}

void GlyphAtlasTexture::put(int x, int y, int w, int h, const uint8_t* rows) {
  // Source rows run top down and the atlas bottom up: with y = 10 and h = 3, row 0 lands in atlas
  // row 12 and row 2 in row 10.
  for (int r = 0; r < h; ++r)
    std::copy_n(rows + size_t(r) * w, w, &pixels_[size_t(y + h - 1 - r) * width + x]);
  if (dirtyFrom_ == dirtyTo_) {
    dirtyFrom_ = y;
    dirtyTo_ = y + h;
  } else {
    dirtyFrom_ = std::min(dirtyFrom_, y);
    dirtyTo_ = std::max(dirtyTo_, y + h);
  }
}

void GlyphAtlasTexture::resize(int newHeight) {
  // The width never changes, so each pixel keeps its offset in the vector and growing only appends
  // zeroed rows.
  pixels_.resize(size_t(width) * newHeight);
  height = newHeight;
  dirtyFrom_ = 0;
  dirtyTo_ = newHeight;
}

void GlyphAtlasTexture::clear() {
  std::fill(pixels_.begin(), pixels_.end(), 0);
  dirtyFrom_ = 0;
  dirtyTo_ = height;
}

unsigned GlyphAtlasTexture::textureId() {
  // When ensure() returns true, the whole height is sent, not just the changed rows.
  if (gpu_.ensure(width, height)) {
    dirtyFrom_ = 0;
    dirtyTo_ = height;
  }
  if (dirtyTo_ > dirtyFrom_) {
    gpu_.uploadRows(pixels_.data(), dirtyFrom_, dirtyTo_);
    dirtyFrom_ = dirtyTo_ = 0;
    ++uploads_;
  }
  return gpu_.id();
}

GlyphCache::GlyphCache(Engine&)
    : texture_(std::make_shared<GlyphAtlasTexture>(kWidth, kInitialHeight)) {}

GlyphCache& GlyphCache::current() {
  return Engine::current().service<GlyphCache>();
}

void GlyphCache::clear() {
  glyphs_.clear();
  texture_->resize(kInitialHeight);
  texture_->clear();
  shelfX_ = shelfY_ = shelfHeight_ = 0;
  ++clears_;
}

bool GlyphCache::pack(int w, int h, int& x, int& y) {
  constexpr int kGap = 1;
  if (shelfX_ + w > kWidth) {
    shelfY_ += shelfHeight_ + kGap;
    shelfX_ = 0;
    shelfHeight_ = 0;
  }
  int maxHeight = std::min(kMaxSize, RenderDevice::created() ? gpuInfo().maxTextureSize : kMaxSize);
  while (shelfY_ + h > texture_->height) {
    // Heights go 256, 512, 1024, 2048, 4096; false leaves it to the caller to empty the atlas.
    if (texture_->height * 2 > maxHeight) return false;
    texture_->resize(texture_->height * 2);
  }
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w + kGap;
  shelfHeight_ = std::max(shelfHeight_, h);
  return true;
}

const AtlasGlyph& GlyphCache::glyph(FontFace& face, char32_t codepoint, int pixelSize) {
  Key key{face.id(), codepoint, pixelSize};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  GlyphBitmap b = face.render(codepoint, pixelSize);
  AtlasGlyph g;
  g.left = b.left;
  g.top = b.top;
  g.advance = b.advance;
  // A glyph wider than the atlas cannot be drawn; it keeps its advance.
  if (b.width > 0 && b.height > 0 && b.width <= kWidth && b.height <= kMaxSize) {
    int x = 0, y = 0;
    if (!pack(b.width, b.height, x, y)) {
      Log::warning("[text] the glyph atlas is full; starting it over");
      clear();
      pack(b.width, b.height, x, y);
    }
    texture_->put(x, y, b.width, b.height, b.coverage.data());
    g.x = x;
    g.y = y;
    g.width = b.width;
    g.height = b.height;
  }
  // Map nodes do not move on insertion, so the returned reference holds until clear().
  return glyphs_.emplace(key, g).first->second;
}

}  // namespace engine::text
