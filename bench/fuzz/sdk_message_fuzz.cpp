// The SDK bridge's text helpers: listener messages (checked against the regular
// expression they are defined by), map text, and Base64 both ways.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "sdk/MosselSDKUtil.h"

namespace {

// "what=(.*)&code=(.*)&msg=([\s\S]*)" with "." stopping at a line feed. Small inputs only:
// the backtracking engine is what the scan replaced for large ones.
struct Reference {
  Reference() {
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("what=(.*)&code=(.*)&msg=([\\s\\S]*)"),
                         PCRE2_ZERO_TERMINATED, 0, &error, &offset, ctx);
    pcre2_compile_context_free(ctx);
    if (!code) std::abort();
    match = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  // The three groups, or an empty map.
  std::map<std::string, std::string> split(const std::string& text) {
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match,
                         nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return {};
    if (rc < 4) std::abort();  // a limit on an input this small
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    auto group = [&](int i) { return text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]); };
    return {{"what", group(1)}, {"code", group(2)}, {"msg", group(3)}};
  }
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Messages without the form print a line each: not worth the time.
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  static Reference reference;
  const std::string text(reinterpret_cast<const char*>(data), size);

  auto map = MosselSDKUtil::stringToDictionary(text);
  if (size <= 8192) {
    auto expected = reference.split(text);
    if (expected.empty()) expected = {{"what", "1000"}, {"code", "1000"}, {"msg", "default1000"}};
    if (map != expected) std::abort();
  }
  MosselSDKMap pairs(map.begin(), map.end());
  pairs.emplace_back(text, text);
  MosselSDKUtil::dictionaryToString(pairs);

  try {
    MosselSDKUtil::Base64Decode(text);
  } catch (const std::invalid_argument&) {
  }
  // Decoded text is well-formed UTF-8, so it survives another round unchanged.
  const std::string decoded = MosselSDKUtil::Base64Decode(MosselSDKUtil::Base64Encode(text));
  if (MosselSDKUtil::Base64Decode(MosselSDKUtil::Base64Encode(decoded)) != decoded) std::abort();
  return 0;
}
