#pragma once
// The frame's temporary allocator: blocks that live until the end of the
// frame (the end-of-frame phase), or until the engine ends. Culling outputs
// come from here. The normal build carves them from a few large chunks; the
// sanitizer build gives every block its own heap allocation, so a use after
// the frame is caught.
#include <cstddef>

namespace engine {

class Engine;

class TempAllocator {
 public:
  explicit TempAllocator(Engine& engine);
  ~TempAllocator();
  static TempAllocator& current();

  // `bytes` (0: a valid one-byte block) at a power-of-two `alignment`; null
  // with an error line for an alignment that is not one.
  static void* allocate(size_t bytes, size_t alignment);
  // Frees every block now (the end of frame does this).
  void freeAll();
  size_t liveBlocks() const { return blocks_; }

 private:
  void* take(size_t bytes, size_t alignment);
  struct Chunk;
  Chunk* chunks_ = nullptr;
  size_t blocks_ = 0;
  int hook_ = 0;
};

}  // namespace engine
