/*
 * Backs CPU images and render targets with GL textures that are created on first use. A Texture2D
 * keeps its pixels in memory and uploads them when textureId() finds them changed. A RenderTexture
 * is drawn to through bindAsTarget() and read through textureId() or readPixels(), which first
 * resolve multisampled drawing into the plain texture. Temporary render textures come from a pool
 * held by the current engine, which hands a released one out again for an equal descriptor and
 * drops it after a few idle frames.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

namespace engine {

namespace {

// Sets the sampling state when it differs from what `applied` says the texture has: changing
// the state of a texture that queued draws still sample makes the driver finish them first.
void applyFilter(unsigned texture, FilterMode mode, int& applied) {
  // The wrap mode is set together with the filter, so a newly created texture must start with
  // applied at -1; if it kept the old value, it would be left with GL's default repeat wrapping.
  if (applied == static_cast<int>(mode)) return;
  applied = static_cast<int>(mode);
  GLint f = mode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, f);
  glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, f);
  glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

GLenum internalFormat(int format) {
  switch (static_cast<RenderTextureFormat>(format)) {
    case RenderTextureFormat::RGBAHalf:
      return GL_RGBA16F;
    case RenderTextureFormat::R8:
      return GL_R8;
    case RenderTextureFormat::RFloat:
      return GL_R32F;
    default:
      return GL_RGBA8;
  }
}

// Brings descriptors to one form, so the pool can match them with ==. Depth bits become 0, 16 or
// 24: 1 to 16 give 16, and 32 gives 24.
RenderTextureDescriptor normalised(RenderTextureDescriptor d) {
  if (d.format < 0 || d.format > static_cast<int>(RenderTextureFormat::RFloat)) {
    Log::warning("RenderTexture: unknown format " + std::to_string(d.format) + ", using RGBA8");
    d.format = 0;
  }
  d.depthBufferBits = d.depthBufferBits <= 0 ? 0 : d.depthBufferBits <= 16 ? 16 : 24;
  // Rounds the sample count up to 1, 2, 4 or 8: 3 gives 4, and 16 is held to 8. Arrays get one
  // sample, which lets resolve() deal with slice 0 alone.
  int s = 1;
  while (s < 8 && s < d.msaaSamples) s *= 2;
  d.msaaSamples = d.dimension == TextureDimension::Tex2DArray ? 1 : s;
  d.volumeDepth = d.dimension == TextureDimension::Tex2DArray ? std::max(1, d.volumeDepth) : 1;
  return d;
}

// The per-engine pool of temporary render textures.
class TemporaryPool {
 public:
  explicit TemporaryPool(Engine& e) : engine_(e) {
    hook_ = e.addFrameHook(FramePhase::EndOfFrame, [this] { age(); });
  }
  // The hook captures this, so it must go before the pool does.
  ~TemporaryPool() { engine_.removeFrameHook(hook_); }

  RenderTexturePtr get(const RenderTextureDescriptor& wanted) {
    RenderTextureDescriptor d = normalised(wanted);
    for (auto it = free_.begin(); it != free_.end(); ++it)
      if (it->texture->descriptor() == d) {
        RenderTexturePtr t = it->texture;
        free_.erase(it);
        inUse_.push_back(t);
        return t;
      }
    auto t = std::make_shared<RenderTexture>(d);
    t->name = "temporary";
    if (!t->create()) return nullptr;
    ++stats_.created;
    inUse_.push_back(t);
    return t;
  }

  void release(const RenderTexturePtr& t) {
    // The search in inUse_ also rejects a second release, which would otherwise put the same
    // texture in free_ twice and hand it to two users.
    auto it = std::find(inUse_.begin(), inUse_.end(), t);
    if (!t || it == inUse_.end()) {
      Log::error("RenderTexture::releaseTemporary: the texture is not a temporary in use");
      return;
    }
    inUse_.erase(it);
    free_.push_back({t, engine_.time().frameCount});
  }

  RenderTexture::PoolStats stats() const {
    RenderTexture::PoolStats s = stats_;
    s.inUse = static_cast<int>(inUse_.size());
    s.free = static_cast<int>(free_.size());
    return s;
  }

 private:
  struct Entry {
    RenderTexturePtr texture;
    long releasedFrame;
  };
  void age() {
    long now = engine_.time().frameCount;
    // A texture released in frame 10 goes once the frame count reaches 13.
    auto old = [&](const Entry& e) { return now - e.releasedFrame >= 3; };
    for (auto& e : free_)
      if (old(e)) {
        // Frees the GL objects even when someone still holds a shared pointer to the texture,
        // which erasing the entry alone would not do.
        e.texture->release();
        ++stats_.freed;
      }
    std::erase_if(free_, old);
  }

  Engine& engine_;
  int hook_ = 0;
  std::vector<RenderTexturePtr> inUse_;
  std::vector<Entry> free_;
  RenderTexture::PoolStats stats_;
};

// Cameras hold render textures by name only: this file, which every program
// that makes one links, tells them how to read a target's size.
const bool g_cameraTargetSize = (Camera::setTargetSizeReader([](const RenderTexture& t) {
                                   return Camera::TargetSize{t.width, t.height};
                                 }),
                                 true);

}  // namespace

Texture2D::Texture2D(int width, int height, Rgba32 fill)
    : Texture("texture2d", width, height), image_(width, height, fill) {}

std::shared_ptr<Texture2D> Texture2D::solid(Rgba32 colour, int width, int height) {
  return std::make_shared<Texture2D>(width, height, colour);
}

void Texture2D::setPixel(int x, int y, Rgba32 c) {
  image_.set(x, y, c);
  dirty_ = true;
}

void Texture2D::setPixels(Bitmap image) {
  image_ = std::move(image);
  width = image_.width;
  height = image_.height;
  dirty_ = true;
  // GL storage made by glTextureStorage2D cannot change size, so a new image gets a new texture at
  // the next textureId().
  texture_.reset();
}

unsigned Texture2D::textureId() {
  if (image_.empty()) return 0;
  if (!texture_) {
    texture_.create(GL_TEXTURE_2D);
    glTextureStorage2D(texture_.id(), 1, GL_RGBA8, width, height);
    appliedFilter_ = -1;
    dirty_ = true;
  }
  // One changed pixel uploads the whole image again. In an image 4 rows high, row 0 goes to GL row
  // 3.
  if (dirty_) {
    // Row 0 of the image is the top; GL's row 0 is the bottom.
    for (int y = 0; y < height; ++y)
      glTextureSubImage2D(texture_.id(), 0, 0, height - 1 - y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                          &image_.pixels[size_t(y) * width * 4]);
    dirty_ = false;
  }
  applyFilter(texture_.id(), filterMode, appliedFilter_);
  return texture_.id();
}

RenderTexture::RenderTexture(RenderTextureDescriptor d)
    : Texture("render texture", d.width, d.height), desc_(normalised(d)) {
  filterMode = desc_.filterMode;
}

RenderTexture::RenderTexture(int w, int h, int depthBits, int format)
    : RenderTexture(RenderTextureDescriptor{w, h, depthBits, format}) {}

// Returns at once when already created, so the methods below can call it freely. The size check
// comes before any GL object is made, so a failure there leaves nothing to free.
bool RenderTexture::create() {
  if (isCreated()) return true;
  int maxSize = gpuInfo().maxTextureSize;
  if (desc_.width < 1 || desc_.height < 1 || desc_.width > maxSize || desc_.height > maxSize) {
    Log::error("RenderTexture: size " + std::to_string(desc_.width) + "x" +
               std::to_string(desc_.height) + " is outside 1.." + std::to_string(maxSize));
    return false;
  }
  desc_.msaaSamples = std::min(desc_.msaaSamples, std::max(1, gpuInfo().maxSamples));
  GLenum fmt = internalFormat(desc_.format);
  if (desc_.dimension == TextureDimension::Tex2DArray) {
    color_.create(GL_TEXTURE_2D_ARRAY);
    glTextureStorage3D(color_.id(), 1, fmt, desc_.width, desc_.height, desc_.volumeDepth);
  } else {
    color_.create(GL_TEXTURE_2D);
    glTextureStorage2D(color_.id(), 1, fmt, desc_.width, desc_.height);
  }
  appliedFilter_ = -1;
  applyFilter(color_.id(), filterMode, appliedFilter_);
  int samples = desc_.msaaSamples;
  if (desc_.depthBufferBits > 0) {
    depth_.create();
    GLenum df = desc_.depthBufferBits == 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
    // The attachments of a framebuffer need the same sample count, so the depth buffer takes that
    // of the colour it is used with; 0 asks for ordinary single-sample storage.
    glNamedRenderbufferStorageMultisample(depth_.id(), samples > 1 ? samples : 0, df, desc_.width,
                                          desc_.height);
  }
  // Multisampled drawing goes to msaaColor_, while color_ stays single-sampled so that shaders can
  // sample it after the resolve.
  if (samples > 1) {
    msaaColor_.create();
    glNamedRenderbufferStorageMultisample(msaaColor_.id(), samples, fmt, desc_.width, desc_.height);
    msaaFramebuffer_.create();
    glNamedFramebufferRenderbuffer(msaaFramebuffer_.id(), GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   msaaColor_.id());
    if (depth_)
      glNamedFramebufferRenderbuffer(msaaFramebuffer_.id(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                     depth_.id());
  }
  return true;
}

void RenderTexture::release() {
  // These framebuffers have color_ attached, so they must go with it; one left in the map would be
  // returned by framebuffer() after the texture is created anew.
  framebuffers_.clear();
  msaaFramebuffer_.reset();
  msaaColor_.reset();
  depth_.reset();
  color_.reset();
  needsResolve_ = false;
}

// Makes one framebuffer per slice at its first request and keeps it until release(). color_ must
// exist by then, which the callers see to through create().
unsigned RenderTexture::framebuffer(int slice) {
  auto it = framebuffers_.find(slice);
  if (it != framebuffers_.end()) return it->second.id();
  GpuObject& fb = framebuffers_.emplace(slice, GpuKind::Framebuffer).first->second;
  fb.create();
  if (desc_.dimension == TextureDimension::Tex2DArray)
    glNamedFramebufferTextureLayer(fb.id(), GL_COLOR_ATTACHMENT0, color_.id(), 0, slice);
  else
    glNamedFramebufferTexture(fb.id(), GL_COLOR_ATTACHMENT0, color_.id(), 0);
  // The resolve target of a multisampled texture has no depth.
  if (depth_ && desc_.msaaSamples == 1)
    glNamedFramebufferRenderbuffer(fb.id(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_.id());
  return fb.id();
}

bool RenderTexture::bindAsTarget(int slice) {
  if (!create()) return false;
  if (slice < 0 || slice >= desc_.volumeDepth) {
    Log::error("RenderTexture: slice " + std::to_string(slice) + " outside 0.." +
               std::to_string(desc_.volumeDepth - 1));
    return false;
  }
  if (desc_.msaaSamples > 1) {
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_.id());
    // Raised by a bind and not by drawing, so anything drawn after resolve() has run needs a new
    // bindAsTarget() to reach the texture.
    needsResolve_ = true;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer(slice));
  }
  glViewport(0, 0, desc_.width, desc_.height);
  return true;
}

void RenderTexture::resolve() {
  if (!needsResolve_) return;
  needsResolve_ = false;
  // A blit cannot scale a multisampled source, so both rectangles are the full size. Depth is not
  // copied.
  glBlitNamedFramebuffer(msaaFramebuffer_.id(), framebuffer(0), 0, 0, desc_.width, desc_.height, 0,
                         0, desc_.width, desc_.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

unsigned RenderTexture::textureId() {
  if (!create()) return 0;
  resolve();
  applyFilter(color_.id(), filterMode, appliedFilter_);
  return color_.id();
}

Bitmap RenderTexture::readPixels(int slice) {
  Bitmap out;
  if (!create()) return out;
  if (slice < 0 || slice >= desc_.volumeDepth) {
    Log::error("RenderTexture::readPixels: slice " + std::to_string(slice) + " outside 0.." +
               std::to_string(desc_.volumeDepth - 1));
    return out;
  }
  resolve();
  out = Bitmap(desc_.width, desc_.height);
  std::vector<uint8_t> rows(out.pixels.size());
  GLint previous = 0;
  // The caller's read framebuffer is put back below, so a readback between draws does not disturb
  // it.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer(slice));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL converts to 8-bit RGBA whatever the format, so values of float formats are clamped to 0..1.
  glReadPixels(0, 0, desc_.width, desc_.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, previous);
  size_t stride = size_t(desc_.width) * 4;
  // GL returns the bottom row first and a Bitmap starts at the top: at height 4, output row 0
  // comes from row 3.
  for (int y = 0; y < desc_.height; ++y)
    std::copy_n(&rows[size_t(desc_.height - 1 - y) * stride], stride, &out.pixels[y * stride]);
  return out;
}

RenderTexturePtr RenderTexture::getTemporary(const RenderTextureDescriptor& d) {
  return Engine::current().service<TemporaryPool>().get(d);
}

RenderTexturePtr RenderTexture::getTemporary(int w, int h, int depthBits, int format) {
  return getTemporary(RenderTextureDescriptor{w, h, depthBits, format});
}

void RenderTexture::releaseTemporary(const RenderTexturePtr& t) {
  Engine::current().service<TemporaryPool>().release(t);
}

RenderTexture::PoolStats RenderTexture::temporaryStats() {
  // Checks for an engine and looks the pool up with findService(), so asking for statistics works
  // with neither present and gives a default PoolStats.
  auto* pool = Engine::exists() ? Engine::current().findService<TemporaryPool>() : nullptr;
  return pool ? pool->stats() : PoolStats{};
}

}  // namespace engine
