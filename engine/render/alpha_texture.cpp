/*
 * Holds one single-level GL texture and copies changed rows of the caller's image into it. ensure
 * has to run before uploadRows, which takes its row length from the width stored there.
 */
#include "engine/render/alpha_texture.h"

#include <cstddef>

#include "engine/render/gl.h"

namespace engine {

bool AlphaTexture::ensure(int width, int height) {
  // The storage made below is immutable, so a new size needs a new texture.
  if (texture_ && (width != width_ || height != height_)) texture_.reset();
  if (texture_) return false;
  texture_.create(GL_TEXTURE_2D);
  glTextureStorage2D(texture_.id(), 1, GL_R8, width, height);
  const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTextureParameteriv(texture_.id(), GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glTextureParameteri(texture_.id(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(texture_.id(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTextureParameteri(texture_.id(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(texture_.id(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  width_ = width;
  height_ = height;
  return true;
}

void AlphaTexture::uploadRows(const uint8_t* pixels, int from, int to) {
  if (!texture_ || to <= from) return;
  // Rows of one byte a pixel need not start on four-byte boundaries.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // For a 100-pixel-wide image, rows 3 to 5 read 2 rows starting at byte 300.
  glTextureSubImage2D(texture_.id(), 0, 0, from, width_, to - from, GL_RED, GL_UNSIGNED_BYTE,
                      pixels + size_t(from) * width_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace engine
