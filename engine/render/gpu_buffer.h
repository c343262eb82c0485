#pragma once
// GPU buffers with immutable storage that the CPU fills through locked ranges.
//
// A buffer holds `count` elements of `stride` bytes. `lockForWrite<T>(start,
// n)` maps elements start .. start + n - 1 of type T (write-only, flushed
// explicitly) and returns a view bounded to them; `unlockAfterWrite<T>(w)`
// flushes the first w of them and unmaps. One lock at a time: a range
// outside the buffer, a second lock, an unlock without a lock or above the
// locked count is refused with an error line (an empty view, nothing
// flushed). Sizes and offsets are 64-bit. `release()` frees the GL buffer
// (twice is harmless); the engine frees it at the latest when it ends.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/gpu_object.h"

namespace engine {

enum class GpuBufferTarget { Constant, Raw };
enum class GpuBufferUsage { LockBufferForWrite };

// A writable window of mapped GPU memory: write-only, bounded to its length.
template <class T>
class BufferWriteView {
 public:
  BufferWriteView() = default;
  BufferWriteView(T* data, int64_t length) : data_(data), length_(length) {}
  int64_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  T* data() const { return data_; }
  // Stores `v` at `index`; false (nothing stored) outside the view.
  bool store(int64_t index, const T& v) const {
    if (index < 0 || index >= length_) return false;
    std::memcpy(data_ + index, &v, sizeof(T));
    return true;
  }

 private:
  T* data_ = nullptr;
  int64_t length_ = 0;
};

class GpuBuffer : public GpuResource {
 public:
  // Storage for count x stride bytes; a size below 1 byte makes no buffer (error line).
  GpuBuffer(GpuBufferTarget target, GpuBufferUsage usage, int64_t count, int64_t stride);
  ~GpuBuffer() override;

  GpuBufferTarget target() const { return target_; }
  int64_t count() const { return count_; }
  int64_t stride() const { return stride_; }
  int64_t sizeInBytes() const { return count_ * stride_; }
  // The GL buffer name (0 once released or when none could be made).
  unsigned handle() const { return handle_; }
  bool isValid() const { return handle_ != 0; }

  template <class T>
  BufferWriteView<T> lockForWrite(int64_t start, int64_t count) {
    void* p =
        lockBytes(start * int64_t(sizeof(T)), count * int64_t(sizeof(T)), start < 0 || count < 0);
    return p ? BufferWriteView<T>(static_cast<T*>(p), count) : BufferWriteView<T>();
  }
  template <class T>
  bool unlockAfterWrite(int64_t written) {
    return unlockBytes(written * int64_t(sizeof(T)), written < 0);
  }
  bool isLocked() const { return lockedBytes_ >= 0; }

  void release();
  // The stored bytes (tests, tools); empty when released, locked or out of range.
  std::vector<uint8_t> readBytes(int64_t offset, int64_t bytes) const;

 protected:
  void releaseForEngineEnd() override { release(); }

 private:
  void* lockBytes(int64_t offset, int64_t bytes, bool negative);
  bool unlockBytes(int64_t bytes, bool negative);

  GpuBufferTarget target_;
  int64_t count_ = 0;
  int64_t stride_ = 0;
  unsigned handle_ = 0;
  int64_t lockedOffset_ = 0;
  int64_t lockedBytes_ = -1;  // -1: not locked
};

}  // namespace engine
