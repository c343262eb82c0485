#pragma once
// Reads a pack that lies in one or more files below the local resource root
// as one stream: the temporary pack of an incremental update, or the chunk
// files of the base pack joined in index order. One file is open at a time,
// and none is reached through a link.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/files.h"

class PackReader {
 public:
  struct Part {
    std::string relative;  // below the root
    int64_t length = 0;    // as found when the pack was looked at
  };

  PackReader(std::string root, std::vector<Part> parts);

  int64_t length() const { return length_; }
  int64_t position() const { return position_; }
  void seek(int64_t at) { position_ = at; }
  // The part holding the position; the number of parts at the end.
  size_t part() const;
  // Reads up to `n` bytes at the position, across parts. Fewer only at the end of the pack,
  // or where a part turned out shorter than it was.
  engine::FileStatus read(void* dst, size_t n, size_t& got);
  void close() { file_.close(); }

 private:
  std::string root_;
  std::vector<Part> parts_;
  std::vector<int64_t> starts_;
  int64_t length_ = 0;
  int64_t position_ = 0;
  engine::File file_;
  size_t open_ = SIZE_MAX;
};
