#pragma once
// Textures: the base every texture shares (also the UI toolkit's texture
// asset), 2D textures with CPU pixels, and render textures drawn into by the
// GPU, with the per-engine pool of temporary render textures.
//
// CPU state needs no GPU: a texture makes its GL object when it is first
// sampled or drawn into (the device is then made). Sizes are in pixels;
// sampling clamps at the edges.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/render/bitmap.h"
#include "engine/render/gpu_object.h"

namespace engine {

enum class FilterMode { Point, Bilinear };

class Texture {
 public:
  Texture() = default;
  Texture(std::string name, int width, int height)
      : name(std::move(name)), width(width), height(height) {}
  virtual ~Texture() = default;

  std::string name;
  int width = 0;
  int height = 0;
  bool unloaded = false;  // released by its owner (UI assets)
  FilterMode filterMode = FilterMode::Bilinear;

  // The GL texture to sample, ready for sampling (0: nothing to sample).
  virtual unsigned textureId() { return 0; }
};
using TexturePtr = std::shared_ptr<Texture>;

// A 2D RGBA8 texture with CPU pixels, uploaded when first sampled after a change.
class Texture2D : public Texture {
 public:
  Texture2D(int width, int height, Rgba32 fill = {});
  static std::shared_ptr<Texture2D> solid(Rgba32 colour, int width = 1, int height = 1);
  const Bitmap& pixels() const { return image_; }
  void setPixel(int x, int y, Rgba32 c);  // y from the top
  void setPixels(Bitmap image);
  unsigned textureId() override;

 private:
  Bitmap image_;
  GpuObject texture_{GpuKind::Texture};
  bool dirty_ = true;
  int appliedFilter_ = -1;  // the FilterMode the GL texture has; -1: none yet
};

// Formats of render textures. Unknown values fall back to RGBA8 with a warning.
enum class RenderTextureFormat { RGBA8 = 0, RGBAHalf = 1, R8 = 2, RFloat = 3 };
enum class TextureDimension { Tex2D, Tex2DArray };

struct RenderTextureDescriptor {
  int width = 0;
  int height = 0;
  int depthBufferBits = 0;  // 0, 16 or 24 (other values: the next of these up, 24 at most)
  int format = 0;           // a RenderTextureFormat
  FilterMode filterMode = FilterMode::Bilinear;
  int msaaSamples = 1;  // 1, 2, 4 or 8, clamped to the device's maximum
  TextureDimension dimension = TextureDimension::Tex2D;
  int volumeDepth = 1;  // slices of a 2D array
  bool operator==(const RenderTextureDescriptor&) const = default;
};

class RenderTexture : public Texture {
 public:
  explicit RenderTexture(RenderTextureDescriptor descriptor);
  RenderTexture(int width, int height, int depthBufferBits = 0, int format = 0);

  // The descriptor as used: samples and depth bits normalised, format known.
  const RenderTextureDescriptor& descriptor() const { return desc_; }
  // Makes the GPU storage. False, with an error line, when the size is below 1
  // or above the device's maximum (nothing is made then).
  bool create();
  void release();
  bool isCreated() const { return static_cast<bool>(color_); }

  // The pixels of one slice (multisampled textures resolved first).
  Bitmap readPixels(int slice = 0);
  // Resolved colour, ready for sampling (created on demand).
  unsigned textureId() override;

  // Drawing: binds the framebuffer of a slice and sets the viewport. False when not created.
  bool bindAsTarget(int slice = 0);
  // The GL colour texture itself (no resolve): what a draw must not sample.
  unsigned colorTextureName() const { return color_.id(); }

  // The per-engine pool: a texture with this descriptor, reused when one is
  // free, else new; null (and an error line) for a size it cannot create.
  static std::shared_ptr<RenderTexture> getTemporary(const RenderTextureDescriptor& d);
  static std::shared_ptr<RenderTexture> getTemporary(int width, int height, int depthBits = 0,
                                                     int format = 0);
  // Back to the pool; a texture not held from it (or released twice) is an
  // error line and changes nothing. Free textures unused for 3 frames are freed.
  static void releaseTemporary(const std::shared_ptr<RenderTexture>& texture);
  struct PoolStats {
    int inUse = 0;
    int free = 0;
    long created = 0;
    long freed = 0;
  };
  static PoolStats temporaryStats();

 private:
  void resolve();
  unsigned framebuffer(int slice);

  RenderTextureDescriptor desc_;
  GpuObject color_{GpuKind::Texture};
  GpuObject depth_{GpuKind::Renderbuffer};
  GpuObject msaaColor_{GpuKind::Renderbuffer};
  GpuObject msaaFramebuffer_{GpuKind::Framebuffer};
  std::map<int, GpuObject> framebuffers_;  // per slice
  bool needsResolve_ = false;
  int appliedFilter_ = -1;  // the FilterMode the GL texture has; -1: none yet
};
using RenderTexturePtr = std::shared_ptr<RenderTexture>;

}  // namespace engine
