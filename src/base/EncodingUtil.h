#pragma once
// Byte codecs shared by the SDK bridge and the data utilities: Base64 of raw
// bytes and the reading of bytes as UTF-8 text.
#include <string>
#include <string_view>

class EncodingUtil {
 public:
  // Standard alphabet with "=" padding; the empty input gives "".
  static std::string Base64Encode(std::string_view bytes);
  // White space anywhere is skipped. False, with `error` naming the fault when given, for a
  // length that is not a multiple of four after that or a character outside the alphabet;
  // `bytes` is then unspecified.
  static bool Base64Decode(std::string_view text, std::string& bytes, std::string* error = nullptr);

  // `bytes` as UTF-8 text: every maximal ill-formed part becomes U+FFFD, the rest is kept.
  static std::string ReadUtf8(std::string_view bytes);
  static bool IsValidUtf8(std::string_view bytes);
};
