#pragma once
// The GPU side of a texture of one byte a pixel that samples as white with the
// byte as alpha (the glyph atlas's coverage): drawn with vertex colour c it
// shows as c over its shape. Linear filtering, clamped at the edges. The
// pixels stay with the caller, which uploads the rows that changed.
#include <cstdint>

#include "engine/render/gpu_object.h"

namespace engine {

class AlphaTexture {
 public:
  // Makes the GL texture, empty, at this size unless it has it at this size
  // already (a size change, or the engine's end, drops the old one). True
  // when it was made: every row has to be uploaded then.
  bool ensure(int width, int height);
  // Uploads rows [from, to) of `pixels`: the whole image, `width` bytes a row, row 0 first.
  void uploadRows(const uint8_t* pixels, int from, int to);
  unsigned id() const { return texture_.id(); }

 private:
  GpuObject texture_{GpuKind::Texture};
  int width_ = 0, height_ = 0;
};

}  // namespace engine
