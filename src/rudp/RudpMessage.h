#pragma once
// The sample's test message, as the client sends it and the echo server returns it:
//
//   offset  size  field
//   0       4     sequence number, uint32 little-endian
//   4       8     send time, nanoseconds on the sender's steady clock, uint64 little-endian
//   12      4     payload length L, uint32 little-endian
//   16      L     payload
//
// A generated message's payload is a pattern derived from its sequence number,
// so an echo can be checked without keeping what was sent, and a payload that
// belongs to another message does not pass.
#include <cstdint>
#include <string>
#include <string_view>

struct RudpMessage {
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kMaxSize = 1 << 20;

  uint32_t sequence = 0;
  uint64_t sendTimeNs = 0;
  std::string_view payload;  // points into the decoded bytes

  // A message of `size` bytes in all (at least kHeaderSize) with the pattern payload.
  static std::string generate(uint32_t sequence, uint64_t sendTimeNs, size_t size);
  // Writes a generated message of `size` bytes (at least kHeaderSize) to `out`, for
  // filling a packet in place.
  static void write(uint8_t* out, uint32_t sequence, uint64_t sendTimeNs, size_t size);
  // A message carrying `payload` as it is.
  static std::string encode(uint32_t sequence, uint64_t sendTimeNs, std::string_view payload);
  // False with `why` set when `bytes` is shorter than the header or its length field
  // does not match; `out.sequence` is set whenever the first four bytes are there.
  static bool decode(std::string_view bytes, RudpMessage& out, std::string& why);

  static uint8_t patternByte(uint32_t sequence, size_t index);
  // patternByte for indexes [from, from + n), fast.
  static void fillPattern(uint32_t sequence, size_t from, uint8_t* out, size_t n);
  // True when the payload is the pattern of the sequence number; else `why` says where not.
  bool hasPattern(std::string& why) const;
};
