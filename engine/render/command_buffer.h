#pragma once
// Command buffers: rendering commands recorded now and executed later by
// RenderContext::executeCommandBuffer (engine/render/pipeline.h), in order.
// The recorded commands can be read back (tests inspect them).
//
// Targets name a render texture, a temporary texture by property id (got
// with getTemporaryRT; while held it is also the global texture of that id),
// or the current camera's colour target.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

struct RenderTargetId {
  enum class Kind { None, Texture, Temporary, CameraTarget };
  Kind kind = Kind::None;
  RenderTexturePtr texture;
  int id = -1;

  RenderTargetId() = default;
  RenderTargetId(RenderTexturePtr t) : kind(Kind::Texture), texture(std::move(t)) {}  // NOLINT
  static RenderTargetId temporary(int propertyId) {
    RenderTargetId r;
    r.kind = Kind::Temporary;
    r.id = propertyId;
    return r;
  }
  static RenderTargetId cameraTarget() {
    RenderTargetId r;
    r.kind = Kind::CameraTarget;
    return r;
  }
};

enum class LoadAction { Load, Clear, DontCare };

struct RenderCommand {
  enum class Type { SetTarget, Clear, SetGlobal, GetTemporary, ReleaseTemporary, Blit, DrawMesh };
  Type type = Type::SetTarget;
  RenderTargetId target;  // SetTarget, Blit destination
  RenderTargetId source;  // Blit
  int mip = 0, slice = 0;
  LoadAction load = LoadAction::Load;
  bool clearColor = false, clearDepth = false;
  Color color{0, 0, 0, 0};
  int propertyId = -1;                 // SetGlobal, Get/ReleaseTemporary
  ShaderValue value;                   // SetGlobal
  RenderTextureDescriptor descriptor;  // GetTemporary
  MaterialPtr material;                // Blit (null: plain copy), DrawMesh
  int pass = 0;
  MeshPtr mesh;  // DrawMesh
  Matrix4x4 matrix;
  int subMesh = 0;
};

class CommandBuffer {
 public:
  explicit CommandBuffer(std::string name = "") : name(std::move(name)) {}
  std::string name;

  void setRenderTarget(RenderTargetId target, int mip = 0, int slice = 0,
                       LoadAction load = LoadAction::Load);
  void clearRenderTarget(bool depth, bool color, Color background);
  void setGlobalFloat(int id, float v) { setGlobal(id, v); }
  void setGlobalVector(int id, Vector4 v) { setGlobal(id, v); }
  void setGlobalTexture(int id, TexturePtr t) { setGlobal(id, std::move(t)); }
  void setGlobal(int id, ShaderValue v);
  // Filter and size as in `d` (width and height as given; depth bits as given).
  void getTemporaryRT(int propertyId, const RenderTextureDescriptor& d);
  void getTemporaryRT(int propertyId, int width, int height, int depthBits = 0,
                      FilterMode filter = FilterMode::Bilinear);
  void releaseTemporaryRT(int propertyId);
  // A full-screen copy, through `material`'s `pass` when a material is given.
  void blit(RenderTargetId source, RenderTargetId dest, MaterialPtr material = nullptr,
            int pass = 0);
  void drawMesh(MeshPtr mesh, const Matrix4x4& matrix, MaterialPtr material, int subMesh = 0,
                int pass = 0);

  const std::vector<RenderCommand>& commands() const { return commands_; }
  void clear() { commands_.clear(); }

 private:
  std::vector<RenderCommand> commands_;
};

// Reusable command buffers of the current engine.
class CommandBufferPool {
 public:
  // An empty buffer with this name (reused from released ones).
  static std::shared_ptr<CommandBuffer> get(const std::string& name = "");
  // Back to the pool, cleared. Null, or a buffer already released, changes nothing.
  static void release(const std::shared_ptr<CommandBuffer>& buffer);
  static int freeCount();
};

}  // namespace engine
