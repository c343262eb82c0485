#pragma once
// Ownership of GPU objects and the live counts tests check.
//
// Every GPU object (and every mesh and material, which own GPU state) is a
// `GpuResource` belonging to the engine that was current when it was made. It
// is freed when its owner frees it, or at the latest when that engine ends:
// the engine's `GpuResources` then releases whatever is still alive, so a
// handle kept past its engine reads as empty. `GpuResources::live(kind)`
// counts what is alive now; linked shader programs are cached for the
// process and not counted.
#include <array>
#include <cstddef>
#include <unordered_set>

namespace engine {

class Engine;

enum class GpuKind { Texture, Framebuffer, Renderbuffer, Buffer, VertexArray, Mesh, Material };
constexpr int kGpuKindCount = 7;
const char* gpuKindName(GpuKind kind);

class GpuResource {
 public:
  GpuResource(const GpuResource&) = delete;
  GpuResource& operator=(const GpuResource&) = delete;

  GpuKind kind() const { return kind_; }
  bool counted() const { return owner_ != nullptr; }

 protected:
  explicit GpuResource(GpuKind kind) : kind_(kind) {}
  virtual ~GpuResource();
  // Starts counting under the current engine (none: not counted). Idempotent.
  void track();
  // Stops counting. Idempotent.
  void untrack();
  // The owning engine is ending: free everything now.
  virtual void releaseForEngineEnd() = 0;

 private:
  friend class GpuResources;
  GpuKind kind_;
  class GpuResources* owner_ = nullptr;
};

// One OpenGL object name of a kind; deletes it when reset or destroyed.
class GpuObject : public GpuResource {
 public:
  explicit GpuObject(GpuKind kind) : GpuResource(kind) {}
  ~GpuObject() override { reset(); }
  // Creates the GL object (glCreate*; textures with their target); the previous one is deleted.
  unsigned create(unsigned textureTarget = 0);
  void reset();
  unsigned id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 protected:
  void releaseForEngineEnd() override { reset(); }

 private:
  unsigned id_ = 0;
};

// The per-engine registry (an engine service).
class GpuResources {
 public:
  explicit GpuResources(Engine&) {}
  ~GpuResources();
  static GpuResources& current();
  // Live objects of a kind under the current engine (0 without one).
  static int live(GpuKind kind);
  static int liveTotal();
  // Live objects under every engine of the process: 0 once all engines ended.
  static int processLive();

 private:
  friend class GpuResource;
  std::unordered_set<GpuResource*> resources_;
  std::array<int, kGpuKindCount> counts_{};
};

}  // namespace engine
