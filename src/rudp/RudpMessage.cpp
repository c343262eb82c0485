/*
 * Builds, parses and checks test messages. The writers put the same 16-byte header in front of
 * either the pattern or a caller's bytes; decode splits a message again, and hasPattern recomputes
 * the payload from the decoded sequence number. Sender and checker must therefore share one
 * pattern formula.
 */
#include "RudpMessage.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifting makes the byte order independent of the machine: 0x01020304 in four bytes is stored as
// 04 03 02 01.
void putLe(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLe(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  // The cast to uint8_t stops a char of 0x80 or more from being sign-extended over the higher
  // bytes.
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}

}  // namespace

// Byte i of the pattern is byte (i mod 4) of a word that changes every 256 bytes,
// xor the low byte of i.
uint8_t RudpMessage::patternByte(uint32_t sequence, size_t index) {
  uint32_t x = sequence * 2654435761u + static_cast<uint32_t>(index >> 8) * 40503u;
  return static_cast<uint8_t>((x >> (8 * (index & 3))) ^ index);
}

// Must give the same bytes as patternByte; a change to one formula has to be made in both.
void RudpMessage::fillPattern(uint32_t sequence, size_t from, uint8_t* out, size_t n) {
  for (size_t i = from, end = from + n; i < end;) {
    uint32_t x = sequence * 2654435761u + static_cast<uint32_t>(i >> 8) * 40503u;
    const uint8_t word[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                             static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
    // Ends the run where the word changes: from i = 300, 300 | 0xff is 511, so the run stops at
    // 512.
    size_t blockEnd = std::min(end, (i | 0xff) + 1);
    for (; i < blockEnd; ++i) out[i - from] = word[i & 3] ^ static_cast<uint8_t>(i);
  }
}

void RudpMessage::write(uint8_t* out, uint32_t sequence, uint64_t sendTimeNs, size_t size) {
  size_t payload = size > kHeaderSize ? size - kHeaderSize : 0;
  putLe(out, sequence, 4);
  putLe(out + 4, sendTimeNs, 8);
  putLe(out + 12, payload, 4);
  fillPattern(sequence, 0, out + kHeaderSize, payload);
}

std::string RudpMessage::generate(uint32_t sequence, uint64_t sendTimeNs, size_t size) {
  // A size below the header is raised to 16, giving an empty payload.
  std::string out(std::max(size, kHeaderSize), '\0');
  write(reinterpret_cast<uint8_t*>(out.data()), sequence, sendTimeNs, out.size());
  return out;
}

std::string RudpMessage::encode(uint32_t sequence, uint64_t sendTimeNs, std::string_view payload) {
  std::string out(kHeaderSize, '\0');
  auto* header = reinterpret_cast<uint8_t*>(out.data());
  putLe(header, sequence, 4);
  putLe(header + 4, sendTimeNs, 8);
  putLe(header + 12, payload.size(), 4);
  return out.append(payload);
}

bool RudpMessage::decode(std::string_view bytes, RudpMessage& out, std::string& why) {
  if (bytes.size() >= 4) out.sequence = static_cast<uint32_t>(getLe(bytes, 0, 4));
  if (bytes.size() < kHeaderSize) {
    why = "only " + std::to_string(bytes.size()) + " bytes, shorter than the header";
    return false;
  }
  out.sendTimeNs = getLe(bytes, 4, 8);
  uint64_t length = getLe(bytes, 12, 4);
  // Catches cut and padded messages alike: 20 bytes pass only with a length field of 4.
  if (length != bytes.size() - kHeaderSize) {
    why = "length field " + std::to_string(length) + " but " +
          std::to_string(bytes.size() - kHeaderSize) + " payload bytes";
    return false;
  }
  out.payload = bytes.substr(kHeaderSize);
  return true;
}

bool RudpMessage::hasPattern(std::string& why) const {
  uint8_t expected[256];
  for (size_t at = 0; at < payload.size(); at += sizeof expected) {
    // A 600-byte payload is compared in pieces of 256, 256 and 88; an empty one passes.
    size_t n = std::min(sizeof expected, payload.size() - at);
    fillPattern(sequence, at, expected, n);
    if (std::memcmp(expected, payload.data() + at, n) == 0) continue;
    // The search needs no bound because memcmp has just found a difference within these n bytes.
    size_t i = 0;
    while (static_cast<uint8_t>(payload[at + i]) == expected[i]) ++i;
    why = "payload byte " + std::to_string(at + i) + " differs";
    return false;
  }
  return true;
}
