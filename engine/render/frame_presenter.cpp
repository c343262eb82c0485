/*
 * Puts CPU images on a window's framebuffer by way of one texture and a framebuffer that reads
 * from it. create() only makes the two names; storage and attachment follow in show(), which does
 * nothing before create(), after release() or for an empty image.
 */
#include "engine/render/frame_presenter.h"

#include "engine/render/gl.h"

namespace engine {

void FramePresenter::create() {
  release();
  glGenTextures(1, &texture_);
  glGenFramebuffers(1, &framebuffer_);
}

void FramePresenter::release() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = framebuffer_ = 0;
  // With the size back at 0, the first frame after another create() takes the allocating path,
  // which the new texture needs.
  frameWidth_ = frameHeight_ = 0;
}

void FramePresenter::show(const Bitmap& frame, int width, int height) {
  if (frame.empty() || !texture_) return;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only a change of size allocates again; frames of equal size overwrite the texels in place.
  if (frameWidth_ != frame.width || frameHeight_ != frame.height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame.width, frame.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, frame.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    frame.pixels.data());
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  // The image's first row is its top: the texture holds it upside down, the blit turns it.
  glBlitFramebuffer(0, 0, frame.width, frame.height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
}

}  // namespace engine
