#include "engine/text/glyph_atlas.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

namespace engine::text {

GlyphAtlasTexture::GlyphAtlasTexture(int w, int h)
    : Texture("glyph atlas", w, h), pixels_(size_t(w) * h) {}

void GlyphAtlasTexture::put(int x, int y, int w, int h, const uint8_t* rows) {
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
  if (texture_ && gpuHeight_ != height) texture_.reset();
  if (!texture_) {
    texture_.create(GL_TEXTURE_2D);
    glTextureStorage2D(texture_.id(), 1, GL_R8, width, height);
    // Samples as white with the coverage as alpha.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTextureParameteriv(texture_.id(), GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glTextureParameteri(texture_.id(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture_.id(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(texture_.id(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture_.id(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gpuHeight_ = height;
    dirtyFrom_ = 0;
    dirtyTo_ = height;
  }
  if (dirtyTo_ > dirtyFrom_) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(texture_.id(), 0, 0, dirtyFrom_, width, dirtyTo_ - dirtyFrom_, GL_RED,
                        GL_UNSIGNED_BYTE, &pixels_[size_t(dirtyFrom_) * width]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    dirtyFrom_ = dirtyTo_ = 0;
    ++uploads_;
  }
  return texture_.id();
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
  return glyphs_.emplace(key, g).first->second;
}

}  // namespace engine::text
