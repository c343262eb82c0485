/*
 * Keeps, per engine, the set of live GPU resources and a count for each kind, plus one total for
 * the process. A GpuObject registers once it holds a GL name and leaves when the name is deleted;
 * a registry that is destroyed releases whatever is still in it. A tracked resource remembers its
 * registry, so it leaves the right one even if another engine is current by then.
 */
#include "engine/render/gpu_object.h"

#include <vector>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

namespace engine {

namespace {
int g_processLive = 0;
}

const char* gpuKindName(GpuKind kind) {
  // Indexed by the enum's value, so the order has to match GpuKind.
  static const char* names[] = {"texture",      "framebuffer", "renderbuffer", "buffer",
                                "vertex array", "mesh",        "material"};
  return names[static_cast<int>(kind)];
}

GpuResource::~GpuResource() {
  untrack();
}

void GpuResource::track() {
  if (owner_ || !Engine::exists()) return;
  owner_ = &GpuResources::current();
  owner_->resources_.insert(this);
  owner_->counts_[static_cast<int>(kind_)] += 1;
  ++g_processLive;
}

void GpuResource::untrack() {
  if (!owner_) return;
  owner_->resources_.erase(this);
  owner_->counts_[static_cast<int>(kind_)] -= 1;
  --g_processLive;
  owner_ = nullptr;
}

GpuResources::~GpuResources() {
  // Releasing one resource may release others it owns: take them one at a time.
  while (!resources_.empty()) {
    GpuResource* r = *resources_.begin();
    r->releaseForEngineEnd();
    // Does nothing if the release has already untracked r; otherwise it takes r out of the set,
    // without which the loop could pick it again forever.
    r->untrack();
  }
}

GpuResources& GpuResources::current() {
  return Engine::current().service<GpuResources>();
}

int GpuResources::live(GpuKind kind) {
  if (!Engine::exists()) return 0;
  auto* r = Engine::current().findService<GpuResources>();
  return r ? r->counts_[static_cast<int>(kind)] : 0;
}

int GpuResources::processLive() {
  return g_processLive;
}

int GpuResources::liveTotal() {
  int total = 0;
  for (int k = 0; k < kGpuKindCount; ++k) total += live(static_cast<GpuKind>(k));
  return total;
}

unsigned GpuObject::create(unsigned textureTarget) {
  // Frees the old name first, since id_ is about to be overwritten.
  reset();
  RenderDevice::get();
  GLuint name = 0;
  switch (kind()) {
    case GpuKind::Framebuffer:
      glCreateFramebuffers(1, &name);
      break;
    case GpuKind::Renderbuffer:
      glCreateRenderbuffers(1, &name);
      break;
    case GpuKind::Buffer:
      glCreateBuffers(1, &name);
      break;
    case GpuKind::VertexArray:
      glCreateVertexArrays(1, &name);
      break;
    case GpuKind::Texture:
      glCreateTextures(textureTarget, 1, &name);
      break;
    default:
      // The Mesh and Material kinds get no name here, so create() returns 0 and tracks nothing.
      break;
  }
  id_ = name;
  if (id_) track();
  return id_;
}

void GpuObject::reset() {
  if (!id_) return;
  GLuint name = id_;
  switch (kind()) {
    case GpuKind::Texture:
      glDeleteTextures(1, &name);
      break;
    case GpuKind::Framebuffer:
      glDeleteFramebuffers(1, &name);
      break;
    case GpuKind::Renderbuffer:
      glDeleteRenderbuffers(1, &name);
      break;
    case GpuKind::Buffer:
      glDeleteBuffers(1, &name);
      break;
    case GpuKind::VertexArray:
      glDeleteVertexArrays(1, &name);
      break;
    default:
      break;
  }
  id_ = 0;
  untrack();
}

}  // namespace engine
