/*
 * Records rendering commands as plain values and recycles the buffers that hold them. Each
 * recording method starts from a default RenderCommand, fills in the fields its type uses and
 * appends it, so the order of the calls is the order of the list and no GPU work happens here.
 * Released buffers wait in a free list that belongs to the current engine.
 */
#include "engine/render/command_buffer.h"

#include <algorithm>

#include "engine/core/engine.h"

namespace engine {

namespace {
// Holds released buffers only; one that is handed out is not tracked here.
struct BufferPool {
  explicit BufferPool(Engine&) {}
  std::vector<std::shared_ptr<CommandBuffer>> free;
};
BufferPool& pool() {
  return Engine::current().service<BufferPool>();
}
RenderCommand command(RenderCommand::Type type) {
  RenderCommand c;
  c.type = type;
  return c;
}
}  // namespace

void CommandBuffer::setRenderTarget(RenderTargetId target, int mip, int slice, LoadAction load) {
  RenderCommand c = command(RenderCommand::Type::SetTarget);
  c.target = std::move(target);
  c.mip = mip;
  c.slice = slice;
  c.load = load;
  commands_.push_back(std::move(c));
}

void CommandBuffer::clearRenderTarget(bool depth, bool color, Color background) {
  RenderCommand c = command(RenderCommand::Type::Clear);
  c.clearDepth = depth;
  c.clearColor = color;
  c.color = background;
  commands_.push_back(std::move(c));
}

void CommandBuffer::setGlobal(int id, ShaderValue v) {
  RenderCommand c = command(RenderCommand::Type::SetGlobal);
  c.propertyId = id;
  c.value = std::move(v);
  commands_.push_back(std::move(c));
}

void CommandBuffer::getTemporaryRT(int id, const RenderTextureDescriptor& d) {
  RenderCommand c = command(RenderCommand::Type::GetTemporary);
  c.propertyId = id;
  c.descriptor = d;
  commands_.push_back(std::move(c));
}

// Sets size, depth bits and filter, then leaves the recording to the overload above.
void CommandBuffer::getTemporaryRT(int id, int width, int height, int depthBits,
                                   FilterMode filter) {
  RenderTextureDescriptor d{width, height, depthBits};
  d.filterMode = filter;
  getTemporaryRT(id, d);
}

void CommandBuffer::releaseTemporaryRT(int id) {
  RenderCommand c = command(RenderCommand::Type::ReleaseTemporary);
  c.propertyId = id;
  commands_.push_back(std::move(c));
}

void CommandBuffer::blit(RenderTargetId source, RenderTargetId dest, MaterialPtr material,
                         int pass) {
  RenderCommand c = command(RenderCommand::Type::Blit);
  c.source = std::move(source);
  c.target = std::move(dest);
  c.material = std::move(material);
  c.pass = pass;
  commands_.push_back(std::move(c));
}

// The matrix is copied, so the caller may change its own afterwards; mesh and material are held by
// pointer.
void CommandBuffer::drawMesh(MeshPtr mesh, const Matrix4x4& matrix, MaterialPtr material,
                             int subMesh, int pass) {
  RenderCommand c = command(RenderCommand::Type::DrawMesh);
  c.mesh = std::move(mesh);
  c.matrix = matrix;
  c.material = std::move(material);
  c.subMesh = subMesh;
  c.pass = pass;
  commands_.push_back(std::move(c));
}

std::shared_ptr<CommandBuffer> CommandBufferPool::get(const std::string& name) {
  auto& p = pool();
  std::shared_ptr<CommandBuffer> b;
  if (p.free.empty()) {
    b = std::make_shared<CommandBuffer>();
  } else {
    b = p.free.back();
    p.free.pop_back();
  }
  // Set on both paths, because clear() empties the commands but leaves a reused buffer's old name.
  b->name = name;
  return b;
}

void CommandBufferPool::release(const std::shared_ptr<CommandBuffer>& b) {
  auto& p = pool();
  // The search keeps a buffer from entering the list twice; otherwise two later get() calls would
  // hand out the same object.
  if (!b || std::find(p.free.begin(), p.free.end(), b) != p.free.end()) return;
  b->clear();
  p.free.push_back(b);
}

int CommandBufferPool::freeCount() {
  return static_cast<int>(pool().free.size());
}

}  // namespace engine
