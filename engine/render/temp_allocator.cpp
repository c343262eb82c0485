/*
 * Hands out raw memory by advancing an offset through a malloc'ed chunk, and frees the chunks
 * together rather than block by block. allocate() checks the request and passes it to the current
 * engine's allocator; in the normal build take() tries the newest chunk and otherwise adds one to
 * the front of the list. A frame hook calls freeAll() at the end of the frame, so callers must not
 * keep a block past it.
 */
#include "engine/render/temp_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"

#if defined(__SANITIZE_ADDRESS__)
#define KL_TEMP_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_TEMP_HEAP_BLOCKS 1
#endif
#endif

namespace engine {

// A chunk: its header, then `capacity` bytes of blocks.
struct TempAllocator::Chunk {
  Chunk* next;
  size_t capacity;
  size_t used;
  alignas(std::max_align_t) unsigned char data[1];
};

namespace {
constexpr size_t kChunkBytes = 256 * 1024;
}

TempAllocator::TempAllocator(Engine& engine) {
  hook_ = engine.addFrameHook(FramePhase::EndOfFrame, [this] { freeAll(); });
}

TempAllocator::~TempAllocator() {
  freeAll();
}

TempAllocator& TempAllocator::current() {
  return Engine::current().service<TempAllocator>();
}

void* TempAllocator::allocate(size_t bytes, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    Log::error("TempAllocator: alignment " + std::to_string(alignment) + " is not a power of two");
    return nullptr;
  }
  return current().take(bytes == 0 ? 1 : bytes, alignment);
}

void* TempAllocator::take(size_t bytes, size_t alignment) {
#ifdef KL_TEMP_HEAP_BLOCKS
  // One chunk per block, sized to fit exactly.
  size_t capacity = bytes + alignment;
#else
  if (chunks_) {
    uintptr_t base = reinterpret_cast<uintptr_t>(chunks_->data);
    // Rounds the address up, not the offset: with the base at a multiple of 16 and 20 bytes used,
    // a 16-byte alignment starts the block at offset 32.
    uintptr_t at = (base + chunks_->used + alignment - 1) & ~(uintptr_t(alignment) - 1);
    if (at + bytes <= base + chunks_->capacity) {
      chunks_->used = at + bytes - base;
      ++blocks_;
      return reinterpret_cast<void*>(at);
    }
  }
  // Adding the alignment leaves room for the padding before the block, at most alignment - 1
  // bytes. Space left in the older chunk stays unused until freeAll().
  size_t capacity = bytes + alignment > kChunkBytes ? bytes + alignment : kChunkBytes;
#endif
  void* memory = std::malloc(offsetof(Chunk, data) + capacity);
  if (!memory) {
    Log::error("TempAllocator: out of memory for " + std::to_string(bytes) + " bytes");
    return nullptr;
  }
  Chunk* c = static_cast<Chunk*>(memory);
  c->next = chunks_;
  c->capacity = capacity;
  chunks_ = c;
  uintptr_t base = reinterpret_cast<uintptr_t>(c->data);
  uintptr_t at = (base + alignment - 1) & ~(uintptr_t(alignment) - 1);
  c->used = at + bytes - base;
  ++blocks_;
  return reinterpret_cast<void*>(at);
}

void TempAllocator::freeAll() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
  blocks_ = 0;
}

}  // namespace engine
