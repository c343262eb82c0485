#pragma once
// The characters and names XML 1.0 allows, for the reader and the writer alike: what one
// refuses the other must never write.
#include <cstddef>
#include <string_view>

namespace tbxmltool {

// The code point at `pos` in UTF-8 text, stepping `pos` past it; false (and `pos` alone) for
// ill-formed, overlong or surrogate sequences.
bool NextCodePoint(std::string_view text, size_t& pos, char32_t& out);

// Char: tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool IsXmlChar(char32_t c);
bool IsNameStartChar(char32_t c);
bool IsNameChar(char32_t c);
inline bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A Name: well-formed UTF-8, a name start character, then name characters.
bool IsXmlName(std::string_view name);
// Well-formed UTF-8 of characters XML allows.
bool IsXmlText(std::string_view text);

}  // namespace tbxmltool
