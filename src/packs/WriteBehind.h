#pragma once
// How both pack downloaders push what they write to the storage device: once a MiB or more
// has been written since the last push, those bytes are handed to the device without
// waiting, so the flush that ends a file (the temporary pack, a chunk) has only the last
// stretch left and the frame it runs in is as short as the others. The push costs time in
// proportion to the bytes it hands over (pushes of tens of MiB took up to 9 ms of a frame),
// so it goes in small steps that each fit in a frame beside the read and the write.
#include <cstddef>
#include <cstdint>

#include "engine/io/files.h"

class WriteBehind {
 public:
  static constexpr int64_t kStep = 1024 * 1024;

  // A file is opened (or resumed) with `position` bytes before the writing position.
  void start(int64_t position) { pushed_ = position; }
  // After every block written to `file`.
  void wrote(engine::File& file) {
    if (file.position() - pushed_ < kStep) return;
    file.startWriteback(pushed_);
    pushed_ = file.position();
  }

 private:
  int64_t pushed_ = 0;
};
