#pragma once
// Writes a locked buffer window strictly front to back in whole float4
// stores, never reading it (the memory is write-combined). Floats are
// collected into `tempItem` and stored four at a time; an int is stored as
// its bit pattern. A store past `bufferLength` is dropped and counted in
// `droppedStores` (the window arithmetic of the batchers never needs one).
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>

#include "engine/render/gpu_buffer.h"
#include "terrain/PackedMatrix.h"

// View: anything with store(int64_t index, const glm::vec4&).
template <class View>
class BasicWCBufferWriter {
 public:
  View targetBuffer{};
  int64_t bufferIndex = 0;
  float tempItem[4] = {};
  int itemIndex = 0;
  int64_t bufferLength = 0;
  int64_t droppedStores = 0;

  void Init(View Buffer, int64_t Length) {
    targetBuffer = Buffer;
    bufferIndex = 0;
    itemIndex = 0;
    tempItem[0] = tempItem[1] = tempItem[2] = tempItem[3] = 0;
    bufferLength = Length;
    droppedStores = 0;
  }
  void Write(float v) {
    tempItem[itemIndex++] = v;
    if (itemIndex == 4) {
      Store(glm::vec4(tempItem[0], tempItem[1], tempItem[2], tempItem[3]));
      itemIndex = 0;
    }
  }
  void Write(int v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    Write(f);
  }
  void Write(glm::vec4 v) {
    Write(v.x);
    Write(v.y);
    Write(v.z);
    Write(v.w);
  }
  void Write(const PackedMatrix& m) {
    for (float f :
         {m.c0x, m.c0y, m.c0z, m.c1x, m.c1y, m.c1z, m.c2x, m.c2y, m.c2z, m.c3x, m.c3y, m.c3z})
      Write(f);
  }
  // Pads with `value` up to the next multiple of `alignment` bytes.
  void FillMemoryToAlignment(int alignment, float value) {
    int64_t unit = alignment / 4;
    if (unit <= 1) return;
    int64_t p = bufferIndex * 4 + itemIndex;
    int64_t aligned = (p + unit - 1) & -unit;
    for (int64_t i = p; i < aligned; ++i) Write(value);
  }
  // Pads the float4 being built, then every float4 to the end of the window.
  void FillMemoryToEnd(float value) {
    while (itemIndex != 0) Write(value);
    for (int64_t i = bufferIndex; i < bufferLength; ++i) Store(glm::vec4(value));
  }

 private:
  void Store(const glm::vec4& v) {
    if (bufferIndex >= bufferLength) {
      ++droppedStores;
      return;
    }
    targetBuffer.store(bufferIndex++, v);
  }
};

using WCBufferWriter = BasicWCBufferWriter<engine::BufferWriteView<glm::vec4>>;
