// NBolan::TryCalucate on any text: an answer or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/NBolan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double result = 0;
  (void)NBolan::TryCalucate(std::string_view(reinterpret_cast<const char*>(data), size), result);
  return 0;
}
