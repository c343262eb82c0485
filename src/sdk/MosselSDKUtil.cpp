#include "sdk/MosselSDKUtil.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <stdexcept>

#include "engine/log.h"
#include "startup/EncodingUtil.h"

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

// The listener form. "." stops at a line feed only, so kind and code sit on the first line.
class ListenerPattern {
 public:
  ListenerPattern() {
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    static const char kPattern[] = "what=(.*)&code=(.*)&msg=([\\s\\S]*)";
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0, &error,
                          &offset, ctx);
    pcre2_compile_context_free(ctx);
  }
  ~ListenerPattern() { pcre2_code_free(code_); }

  // False with `error` set when the text does not match.
  bool match(const std::string& text, std::string groups[3], std::string& error) const {
    if (!code_) {
      error = "The listener pattern did not compile.";
      return false;
    }
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md,
                         nullptr);
    if (rc < 4) {
      if (rc == PCRE2_ERROR_NOMATCH || rc >= 0) {
        error = "The message does not have the form what=..&code=..&msg=..";
      } else {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(rc, buf, sizeof buf);
        error = reinterpret_cast<const char*>(buf);
      }
      pcre2_match_data_free(md);
      return false;
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    for (int i = 0; i < 3; ++i)
      groups[i] = text.substr(ov[2 * i + 2], ov[2 * i + 3] - ov[2 * i + 2]);
    pcre2_match_data_free(md);
    return true;
  }

 private:
  pcre2_code* code_ = nullptr;
};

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
  static const ListenerPattern pattern;
  std::string groups[3];
  std::string error;
  if (pattern.match(*message, groups, error)) {
    map["what"] = groups[0];
    map["code"] = groups[1];
    map["msg"] = groups[2];
    return map;
  }
  engine::Log::writeLine(error + " Exception caught.");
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
