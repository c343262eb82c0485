#include "RudpMessage.h"

namespace {

void putLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

uint64_t getLe(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}

}  // namespace

uint8_t RudpMessage::patternByte(uint32_t sequence, size_t index) {
  uint32_t x = sequence * 2654435761u + static_cast<uint32_t>(index >> 8) * 40503u;
  return static_cast<uint8_t>((x >> (8 * (index & 3))) ^ index);
}

std::string RudpMessage::encode(uint32_t sequence, uint64_t sendTimeNs, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  putLe(out, sequence, 4);
  putLe(out, sendTimeNs, 8);
  putLe(out, payload.size(), 4);
  out += payload;
  return out;
}

std::string RudpMessage::generate(uint32_t sequence, uint64_t sendTimeNs, size_t size) {
  std::string payload(size > kHeaderSize ? size - kHeaderSize : 0, '\0');
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>(patternByte(sequence, i));
  return encode(sequence, sendTimeNs, payload);
}

bool RudpMessage::decode(std::string_view bytes, RudpMessage& out, std::string& why) {
  if (bytes.size() >= 4) out.sequence = static_cast<uint32_t>(getLe(bytes, 0, 4));
  if (bytes.size() < kHeaderSize) {
    why = "only " + std::to_string(bytes.size()) + " bytes, shorter than the header";
    return false;
  }
  out.sendTimeNs = getLe(bytes, 4, 8);
  uint64_t length = getLe(bytes, 12, 4);
  if (length != bytes.size() - kHeaderSize) {
    why = "length field " + std::to_string(length) + " but " +
          std::to_string(bytes.size() - kHeaderSize) + " payload bytes";
    return false;
  }
  out.payload = bytes.substr(kHeaderSize);
  return true;
}

bool RudpMessage::hasPattern(std::string& why) const {
  for (size_t i = 0; i < payload.size(); ++i) {
    if (static_cast<uint8_t>(payload[i]) != patternByte(sequence, i)) {
      why = "payload byte " + std::to_string(i) + " differs";
      return false;
    }
  }
  return true;
}
