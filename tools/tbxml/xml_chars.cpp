/*
 * Decodes UTF-8 one code point at a time and tests code points against the sets XML 1.0 defines.
 * The name and text checks loop over NextCodePoint, so ill-formed bytes fail them just as a
 * forbidden character does.
 */
#include "xml_chars.h"

namespace tbxmltool {

bool NextCodePoint(std::string_view text, size_t& pos, char32_t& out) {
  if (pos >= text.size()) return false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    out = lead;
    ++pos;
    return true;
  }
  size_t length = 0;
  char32_t c = 0, least = 0;
  // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so both are
  // refused below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - pos < length) return false;
  for (size_t i = 1; i < length; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return false;
    // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // `least` catches overlong forms that the lead byte lets through: E0 9F BF decodes to 0x7FF,
  // below 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  out = c;
  pos += length;
  return true;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartChar(char32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXmlName(std::string_view name) {
  size_t pos = 0;
  char32_t c = 0;
  // An empty name fails here, because there is no first code point to read.
  if (!NextCodePoint(name, pos, c) || !IsNameStartChar(c)) return false;
  while (pos < name.size())
    if (!NextCodePoint(name, pos, c) || !IsNameChar(c)) return false;
  return true;
}

bool IsXmlText(std::string_view text) {
  size_t pos = 0;
  char32_t c = 0;
  // An empty text passes, as the loop does not run.
  while (pos < text.size())
    if (!NextCodePoint(text, pos, c) || !IsXmlChar(c)) return false;
  return true;
}

}  // namespace tbxmltool
