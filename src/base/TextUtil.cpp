#include "base/TextUtil.h"

#include "engine/core/text.h"

std::vector<std::string> TextUtil::Split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    fields.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::string_view TextUtil::Trim(std::string_view text) {
  return engine::trimBlanks(text);
}

bool TextUtil::EqualsNoCase(std::string_view a, std::string_view b) {
  return engine::equalsNoCase(a, b);
}
