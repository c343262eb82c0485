/*
 * Allocates a fixed-size GL buffer and moves bytes in through one mapped range at a time. The
 * typed lock and unlock templates turn element numbers into bytes and hand them to lockBytes() and
 * unlockBytes(), where lockedBytes_ records whether a range is mapped. A refused lock or unlock
 * logs an error and leaves that state as it was.
 */
#include "engine/render/gpu_buffer.h"

#include <string>

#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

namespace engine {

GpuBuffer::GpuBuffer(GpuBufferTarget target, GpuBufferUsage, int64_t count, int64_t stride)
    : GpuResource(GpuKind::Buffer), target_(target) {
  // The sign tests come first, so the division never meets a stride of 0; it rejects a product
  // that would overflow int64_t.
  if (count <= 0 || stride <= 0 || count > INT64_MAX / stride) {
    Log::error("GpuBuffer: " + std::to_string(count) + " elements of " + std::to_string(stride) +
               " bytes is not a buffer size");
    return;
  }
  RenderDevice::get();
  GLuint name = 0;
  glCreateBuffers(1, &name);
  glNamedBufferStorage(name, GLsizeiptr(count * stride), nullptr, GL_MAP_WRITE_BIT);
  if (!RenderDevice::get().checkErrors("GpuBuffer storage")) {
    glDeleteBuffers(1, &name);
    Log::error("GpuBuffer: the device refused " + std::to_string(count * stride) + " bytes");
    return;
  }
  // Set only once the storage exists, so a failed buffer keeps handle 0 and size 0 and is not
  // counted.
  handle_ = name;
  count_ = count;
  stride_ = stride;
  track();
}

GpuBuffer::~GpuBuffer() {
  release();
}

void GpuBuffer::release() {
  if (!handle_) return;
  GLuint name = handle_;
  if (isLocked()) glUnmapNamedBuffer(name);
  glDeleteBuffers(1, &name);
  handle_ = 0;
  lockedBytes_ = -1;
  untrack();
}

std::vector<uint8_t> GpuBuffer::readBytes(int64_t offset, int64_t bytes) const {
  // Subtracting instead of adding keeps the range test from overflowing: with 64 bytes and offset
  // 48, 16 bytes pass and 17 do not.
  if (!handle_ || isLocked() || offset < 0 || bytes < 0 || offset > sizeInBytes() ||
      bytes > sizeInBytes() - offset)
    return {};
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  if (bytes > 0) glGetNamedBufferSubData(handle_, GLintptr(offset), GLsizeiptr(bytes), out.data());
  return out;
}

void* GpuBuffer::lockBytes(int64_t offset, int64_t bytes, bool negative) {
  if (!handle_) {
    Log::error("GpuBuffer: lock of a released buffer");
    return nullptr;
  }
  if (isLocked()) {
    Log::error("GpuBuffer: the buffer is locked already");
    return nullptr;
  }
  if (negative || bytes == 0 || offset > sizeInBytes() || bytes > sizeInBytes() - offset) {
    Log::error("GpuBuffer: lock of bytes " + std::to_string(offset) + " + " +
               std::to_string(bytes) + " outside the buffer's " + std::to_string(sizeInBytes()));
    return nullptr;
  }
  void* p = glMapNamedBufferRange(handle_, GLintptr(offset), GLsizeiptr(bytes),
                                  GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
  if (!p) {
    RenderDevice::get().checkErrors("GpuBuffer lock");
    Log::error("GpuBuffer: the device did not map the range");
    return nullptr;
  }
  lockedOffset_ = offset;
  lockedBytes_ = bytes;
  return p;
}

bool GpuBuffer::unlockBytes(int64_t bytes, bool negative) {
  if (!isLocked()) {
    Log::error("GpuBuffer: unlock of a buffer that is not locked");
    return false;
  }
  if (negative || bytes > lockedBytes_) {
    Log::error("GpuBuffer: unlock of " + std::to_string(bytes) + " bytes, above the " +
               std::to_string(lockedBytes_) + " locked");
    return false;
  }
  // The flush offset counts from the start of the mapped range, not of the buffer, hence 0. With 0
  // bytes written nothing is flushed, but the range is still unmapped.
  if (bytes > 0) glFlushMappedNamedBufferRange(handle_, 0, GLsizeiptr(bytes));
  glUnmapNamedBuffer(handle_);
  lockedBytes_ = -1;
  return true;
}

}  // namespace engine
