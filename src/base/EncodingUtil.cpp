/*
 * Converts bytes to and from Base64 and checks or repairs UTF-8. Both UTF-8 methods step through
 * the bytes with sequenceAt, which decides what is well formed: ReadUtf8 replaces what it refuses,
 * while IsValidUtf8 stops at the first refusal. The methods share no state.
 */
#include "base/EncodingUtil.h"

#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for "=" too, so padding before the last two characters counts as a bad character.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the maximal
// ill-formed part to replace.
size_t sequenceAt(std::string_view bytes, size_t i, size_t& bad) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  // Stays 0 for bytes that cannot begin a sequence: stray continuation bytes, 0xC0 and 0xC1, and
  // 0xF5 upwards.
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  }
  // Counts the bytes accepted so far, lead byte included. E2 82 41 stops with good at 2, so bad is
  // 2 and the 41 is read afresh as "A".
  size_t good = len ? 1 : 0;
  while (good && good < len && i + good < bytes.size()) {
    unsigned char b = at(i + good);
    bool ok = good == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    ++good;
  }
  if (len && good == len) return len;
  bad = good ? good : 1;
  return 0;
}

}  // namespace

std::string EncodingUtil::Base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    // Three bytes fill 24 bits, cut into four 6-bit indexes; absent bytes count as zero. "Ma"
    // gives 0x4D6100, indexes 19, 22 and 4, then padding: "TWE=".
    uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

bool EncodingUtil::Base64Decode(std::string_view text, std::string& out, std::string* error) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (!isSpace(c)) chars += c;
  out.clear();
  if (chars.size() % 4 != 0) {
    if (error) *error = "The input is not a valid Base-64 string: bad length.";
    return false;
  }
  size_t pad = 0;
  while (pad < 2 && pad < chars.size() && chars[chars.size() - 1 - pad] == '=') ++pad;
  out.reserve(chars.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < chars.size() - pad; ++i) {
    int v = base64Value(static_cast<unsigned char>(chars[i]));
    if (v < 0) {
      if (error) *error = "The input is not a valid Base-64 string: bad character.";
      return false;
    }
    // Older bits may run off the top of acc, since no more than the lowest 12 are still needed.
    // "TWE=" brings 18 bits: two bytes go out and the last 2 bits are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

std::string EncodingUtil::ReadUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    size_t len = sequenceAt(bytes, i, bad);
    if (len) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // bad is at least 1, so the loop moves on whatever the input.
      i += bad;
    }
  }
  return out;
}

bool EncodingUtil::IsValidUtf8(std::string_view bytes) {
  // All ASCII is the common case: one pass without branches, a word at a time, tells it.
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  // Tests the top bit of all eight bytes at once, so byte order does not matter; the tail bytes
  // were gathered in the lowest byte.
  if (!(high & 0x8080808080808080ull)) return true;
  i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    size_t len = sequenceAt(bytes, i, bad);
    if (!len) return false;
    i += len;
  }
  return true;
}
