#pragma once
// Little-endian reading of a byte range that never reads past its end: every read answers
// false and leaves the position alone when the bytes are not there.
#include <cstddef>
#include <cstdint>
#include <cstring>

class BinaryReader {
 public:
  BinaryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

  bool ReadByte(uint8_t& out) {
    if (pos_ >= size_) return false;
    out = data_[pos_++];
    return true;
  }
  bool PeekByte(uint8_t& out) const {
    if (pos_ >= size_) return false;
    out = data_[pos_];
    return true;
  }
  bool ReadUInt16(uint16_t& out) {
    if (remaining() < 2) return false;
    out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool ReadInt32(int32_t& out) {
    if (remaining() < 4) return false;
    uint32_t v = static_cast<uint32_t>(data_[pos_]) |
                 (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                 (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
    out = static_cast<int32_t>(v);
    pos_ += 4;
    return true;
  }
  // A view of the next n bytes, which the reader then steps over.
  bool ReadBytes(size_t n, const uint8_t*& out) {
    if (remaining() < n) return false;
    out = data_ + pos_;
    pos_ += n;
    return true;
  }
  bool Skip(size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }
  void StepBack() {
    if (pos_ > 0) --pos_;
  }

  // A length written in 7-bit groups, least significant first, the high bit marking that
  // another group follows. At most five groups and at most 2^31 - 1.
  enum class LengthError { None, Truncated, TooManyGroups, TooLarge };
  LengthError Read7BitLength(uint32_t& out) {
    if (pos_ < size_ && data_[pos_] < 0x80) {  // most strings are shorter than 128 bytes
      out = data_[pos_++];
      return LengthError::None;
    }
    uint64_t value = 0;
    for (int group = 0; group < 5; ++group) {
      uint8_t b = 0;
      if (!ReadByte(b)) return LengthError::Truncated;
      value |= static_cast<uint64_t>(b & 0x7F) << (7 * group);
      if (!(b & 0x80)) {
        if (value > 0x7FFFFFFFu) return LengthError::TooLarge;
        out = static_cast<uint32_t>(value);
        return LengthError::None;
      }
    }
    return LengthError::TooManyGroups;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
