#pragma once
// Shows frame images in a GL context of their own (a desktop window's, not the
// render device's): show() uploads an image (rows top first) into a texture
// of that context and copies it, scaled and turned right side up, onto the
// context's default framebuffer. No GPU object of an engine is involved: the
// names belong to that context, which has to be current for every call,
// release() included.
#include "engine/render/bitmap.h"

namespace engine {

class FramePresenter {
 public:
  // Makes the texture and the framebuffer that reads it.
  void create();
  // Deletes them; create() may follow.
  void release();
  // Draws `frame` over the whole default framebuffer of `width` x `height` pixels.
  void show(const Bitmap& frame, int width, int height);
  // The size of the last frame shown; 0 before the first.
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }

 private:
  unsigned texture_ = 0, framebuffer_ = 0;
  int frameWidth_ = 0, frameHeight_ = 0;
};

}  // namespace engine
