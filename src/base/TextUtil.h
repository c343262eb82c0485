#pragma once
// Small text helpers that the launcher, the player and the tools share: the "|"-separated
// fields of the release pointer, the version records and the host lists, white space around
// a field, and names compared without regard to case.
#include <string>
#include <string_view>
#include <vector>

struct TextUtil {
  // `text` cut at every `separator`, nothing trimmed; an empty text is one empty field.
  static std::vector<std::string> Split(std::string_view text, char separator);
  // The same at "|".
  static std::vector<std::string> SplitBar(std::string_view text) { return Split(text, '|'); }
  // `text` without the blanks (space, tab, CR, LF) at its ends.
  static std::string_view Trim(std::string_view text);
  // Equal letter for letter, ASCII letters compared without regard to case.
  static bool EqualsNoCase(std::string_view a, std::string_view b);
};
