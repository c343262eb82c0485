/*
 * Builds the launch event as JSON text and hands it to the SDK. The serialiser first escapes every
 * non-ASCII character, and a second pass turns those escapes back into UTF-8 while keeping the
 * ones JSON itself needs. Hex reading and UTF-8 writing are split into two small helpers for that
 * pass.
 */
#include "startup/LaunchDataCollectUtil.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "sdk/MosselSDKEngine.h"
#include "base/GlobalUtil.h"

namespace {

// Needs four hex digits from `at` on; on false `out` may already hold part of a value.
bool readHex4(const std::string& s, size_t at, unsigned& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    out = out * 16 + d;
  }
  return true;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three-byte form: U+6E38 becomes E6 B8 B8.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string LaunchDataCollectUtil::UnescapeUnicode(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out += json[i];
      continue;
    }
    unsigned cp = 0;
    // Control characters, the quote and the backslash stay escaped, since written raw they would
    // break the JSON string.
    if (json[i + 1] == 'u' && readHex4(json, i + 2, cp) && cp >= 0x20 && cp != '"' && cp != '\\') {
      size_t used = 6;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        unsigned low = 0;
        if (i + 7 < json.size() && json[i + 6] == '\\' && json[i + 7] == 'u' &&
            readHex4(json, i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          used = 12;
        } else {
          // Zero can serve as the "keep it" mark because the test above admits nothing below 0x20.
          cp = 0;  // a lone surrogate is no character: keep the escape
        }
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = 0;
      }
      if (cp) {
        appendUtf8(out, cp);
        // The loop adds the last step, so i moves 6 or 12 characters in all.
        i += used - 1;
        continue;
      }
    }
    // Any other escape is copied whole, so "\\u0041" stays a backslash and text.
    out += json[i];
    out += json[i + 1];
    ++i;
  }
  return out;
}

std::string LaunchDataCollectUtil::EventData3001() {
  // The ordered type keeps insertion order; the plain json type would sort the keys.
  nlohmann::ordered_json data;
  data["openid"] = "";
  data["account"] = "";
  data["charid"] = "";
  data["zoneid"] = "";
  data["level"] = "0";
  data["eventid"] = "3001";
  data["eventname"] = kEventName3001;
  return UnescapeUnicode(data.dump(-1, ' ', true));
}

void LaunchDataCollectUtil::PimEvent3001() {
  // A failing SDK call is logged and goes no further, so the caller's start-up continues.
  try {
    MosselSDKEngine::Instance()->OnPimEvent(GlobalUtil::GAME_ID, "3001", EventData3001(), 0, true);
  } catch (const std::exception& e) {
    engine::Log::error(std::string("PimEvent3001 failed: ") + e.what());
  }
}
