/*
 * Turns configuration text into a JSON tree and reads single values out of it. Int32 runs a value
 * through Text and then ParseInt32, so a number and the same number in quotes read alike.
 * ListsIdentifier works on plain text and needs no tree. Nothing here keeps state between calls;
 * unusable input is reported by throwing, except that Flag and ListsIdentifier answer false.
 */
#include "base/ConfigJson.h"

#include <charconv>
#include <stdexcept>

#include "base/TextUtil.h"

namespace ConfigJson {

bool Flag(const nlohmann::json& value) {
  return value.is_string() && value.get_ref<const std::string&>() == "true";
}

nlohmann::json Parse(const std::string& text) {
  using nlohmann::json;
  // The callback sees each array and object as it opens, before anything inside it is read.
  json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
    // The outermost array or object arrives with depth 0, so 64 nested levels pass and the 65th
    // throws.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxDepth)
      throw std::invalid_argument("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return true;
  };
  return json::parse(text, limitDepth);
}

std::string Text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_structured())
    throw std::invalid_argument(std::string("a single value was expected, not an ") +
                                value.type_name());
  return value.dump();
}

int32_t ParseInt32(std::string_view text) {
  std::string_view s = TextUtil::Trim(text);
  bool plus = !s.empty() && s.front() == '+';
  // from_chars accepts a minus but no plus, so the plus is taken off here. The test of s.front()
  // below then refuses "+-5", which would otherwise read as -5.
  if (plus) s.remove_prefix(1);
  int32_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range)
    throw std::out_of_range("value was too large or too small for an int32: \"" +
                            std::string(text) + "\"");
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || (plus && s.front() == '-'))
    throw std::invalid_argument("input string was not in a correct integer format: \"" +
                                std::string(text) + "\"");
  return out;
}

int32_t Int32(const nlohmann::json& value) {
  return ParseInt32(Text(value));
}

namespace {
bool IdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}
}  // namespace

bool ListsIdentifier(std::string_view list, std::string_view id) {
  if (id.empty()) return false;
  size_t i = 0;
  while (i < list.size()) {
    if (!IdentifierChar(list[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < list.size() && IdentifierChar(list[i])) ++i;
    // Whole runs are compared, so "ab" is not found in "abc,abd".
    if (list.substr(start, i - start) == id) return true;
  }
  return false;
}

}  // namespace ConfigJson
