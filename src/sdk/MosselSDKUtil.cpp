#include "sdk/MosselSDKUtil.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/core/log.h"
#include "base/EncodingUtil.h"

namespace {

// Length of UTF-8 text in UTF-16 code units: the native side counts positions that way.
size_t utf16Length(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += (c >= 0xF0) ? 2 : 1;          // four-byte sequences are surrogate pairs
  }
  return n;
}

// The listener form "what=(.*)&code=(.*)&msg=([\s\S]*)", where "." stops at a line feed,
// read by one scan: kind and code sit on the line of the first "what=" that is followed,
// on that line, by "&code=" and then "&msg="; both groups take as much of the line as they
// can (the last "&msg=" of the line, and the last "&code=" before it), and the message is
// everything after that "&msg=". Linear in the length, so no size makes it fail.
bool matchListenerForm(std::string_view text, std::string groups[3]) {
  constexpr std::string_view kWhat = "what=", kCode = "&code=", kMsg = "&msg=";
  size_t lineStart = 0;
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    // A later "what=" of the same line sees only less of it, so the first one decides.
    const size_t what = line.find(kWhat);
    if (what != std::string_view::npos) {
      const size_t kind = what + kWhat.size();
      const size_t msg = line.rfind(kMsg);
      if (msg != std::string_view::npos && msg >= kind + kCode.size()) {
        const size_t code = line.rfind(kCode, msg - kCode.size());
        if (code != std::string_view::npos && code >= kind) {
          groups[0] = std::string(line.substr(kind, code - kind));
          groups[1] = std::string(line.substr(code + kCode.size(), msg - code - kCode.size()));
          groups[2] = std::string(text.substr(lineStart + msg + kMsg.size()));
          return true;
        }
      }
    }
    if (lineEnd == text.size()) break;
    lineStart = lineEnd + 1;
  }
  return false;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string MosselSDKUtil::dictionaryToString(const MosselSDKMap& maps) {
  if (maps.empty()) return "";
  std::string text;
  std::string ends;
  bool special = false;
  for (size_t i = 0; i < maps.size(); ++i) {
    const auto& [key, value] = maps[i];
    if (i > 0) text += '&';
    text += key;
    text += '=';
    text += value;
    if (i > 0) ends += '|';
    ends += std::to_string(utf16Length(text));
    if (value.find_first_of("&=") != std::string::npos) special = true;
  }
  if (special) {
    text += '&';
    text += KEY_SPLIT;
    text += '=';
    text += ends;
  }
  return text;
}

std::map<std::string, std::string> MosselSDKUtil::stringToDictionary(
    const MosselSDKString& message) {
  std::map<std::string, std::string> map;
  if (!message) return map;
  std::string groups[3];
  if (matchListenerForm(*message, groups)) {
    map["what"] = groups[0];
    map["code"] = groups[1];
    map["msg"] = groups[2];
    return map;
  }
  engine::Log::writeLine(
      "The message does not have the form what=..&code=..&msg=.. Exception caught.");
  map["what"] = "1000";
  map["code"] = "1000";
  map["msg"] = "default1000";
  return map;
}

std::string MosselSDKUtil::Base64Encode(const MosselSDKString& value) {
  if (!value || value->empty()) return "";
  return EncodingUtil::Base64Encode(*value);
}

std::string MosselSDKUtil::Base64Decode(const MosselSDKString& value) {
  if (!value || value->empty()) return "";
  std::string bytes, error;
  if (!EncodingUtil::Base64Decode(*value, bytes, &error)) throw std::invalid_argument(error);
  return EncodingUtil::ReadUtf8(bytes);
}

int MosselSDKUtil::toInt32(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  bool negative = false;
  if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
  if (b == e) throw std::invalid_argument("Input string was not in a correct format: " + text);
  int64_t n = 0;
  bool overflow = false;
  for (size_t i = b; i < e; ++i) {
    char c = text[i];
    if (c < '0' || c > '9')
      throw std::invalid_argument("Input string was not in a correct format: " + text);
    if (!overflow) {
      n = n * 10 + (c - '0');
      if (n > 2147483648LL) overflow = true;
    }
  }
  if (negative) n = -n;
  if (overflow || n > INT32_MAX || n < INT32_MIN)
    throw std::out_of_range("Value was either too large or too small for an Int32: " + text);
  return static_cast<int>(n);
}
