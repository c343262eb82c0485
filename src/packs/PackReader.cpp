/*
 * Maps one running position onto a list of files: the constructor notes where each part starts,
 * part() finds the one holding the position, and read() opens it and copies across part
 * boundaries.
 */
#include "packs/PackReader.h"

#include <algorithm>

PackReader::PackReader(std::string root, std::vector<Part> parts)
    : root_(std::move(root)), parts_(std::move(parts)) {
  for (const auto& p : parts_) {
    starts_.push_back(length_);
    length_ += std::max<int64_t>(0, p.length);
  }
}

size_t PackReader::part() const {
  // Parts of 100 and 50 bytes start at 0 and 100, so position 100 gives part 1 and position 150
  // gives 2, the end.
  size_t i = 0;
  while (i < parts_.size() && position_ >= starts_[i] + parts_[i].length) ++i;
  return i;
}

engine::FileStatus PackReader::read(void* dst, size_t n, size_t& got) {
  got = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (got < n && position_ >= 0 && position_ < length_) {
    const size_t i = part();
    if (i != open_) {
      file_.close();
      // Cleared before the open, so that after a failure the next read opens the part again.
      open_ = SIZE_MAX;
      if (auto s = file_.openBelow(root_, parts_[i].relative, engine::FileMode::Read); !s) return s;
      open_ = i;
    }
    const int64_t inPart = position_ - starts_[i];
    const size_t want = size_t(std::min<int64_t>(int64_t(n - got), parts_[i].length - inPart));
    if (auto s = file_.seek(inPart); !s) return s;
    size_t part = 0;
    if (auto s = file_.read(out + got, want, part); !s) return s;
    got += part;
    position_ += int64_t(part);
    if (part < want) break;  // the file is shorter than it was
  }
  return {};
}
