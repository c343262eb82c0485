// The Content-Range reader of the pack downloaders: what it accepts is a real range, and
// writing that range out again reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "packs/ContentRange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  auto range = ContentRange::Parse(value);
  // The reply check must never accept what the reader refuses.
  const bool answers = ContentRange::AnswersRangeFrom(value, range ? range->first : 0, -1);
  if (!range) {
    if (answers) std::abort();
    return 0;
  }
  if (range->first < 0 || range->first > range->last) std::abort();
  if (range->total != -1 && range->last >= range->total) std::abort();
  const std::string again = "bytes " + std::to_string(range->first) + "-" +
                            std::to_string(range->last) + "/" +
                            (range->total < 0 ? std::string("*") : std::to_string(range->total));
  auto reread = ContentRange::Parse(again);
  if (!reread || reread->first != range->first || reread->last != range->last ||
      reread->total != range->total)
    std::abort();
  return 0;
}
