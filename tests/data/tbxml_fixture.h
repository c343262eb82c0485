/*
 * Turns plain structs into the bytes of a binary XML document for the reader and tool tests. A
 * test fills a Doc, and bytes() writes templates, elements, string pool and value pool in that
 * order through Bytes, whose calls append little-endian fields and can be chained. Nothing is
 * validated, so a Doc can carry wrong indexes on purpose.
 */
#pragma once
// Tiny binary XML documents written field by field, as the format describes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbxmltest {

// Writes the format's fields.
struct Bytes {
  std::string b;
  Bytes& u8(int v) {
    b += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& u16(int v) { return u8(v).u8(v >> 8); }
  Bytes& i32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return u8(u).u8(u >> 8).u8(u >> 16).u8(u >> 24);
  }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 200 becomes C8 01.
  Bytes& varint(uint64_t v) {
    do {
      u8((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
      v >>= 7;
    } while (v);
    return *this;
  }
  Bytes& str(std::string_view s) {
    varint(s.size());
    b += s;
    return *this;
  }
};

struct Template {
  std::string name;
  std::vector<std::pair<std::string, int>> attributes;  // name, type byte
};
struct Element {
  int templateId = 0;
  std::vector<int> children{};
  // The count is not written, so it must equal the template's attribute count. Type 0 indexes
  // values, type 1 strings.
  std::vector<int32_t> values{};
  int hasText = 0;
  int32_t text = 0;
};
struct Doc {
  std::vector<Template> templates;
  std::vector<Element> elements;
  std::vector<std::string> strings, values;
  std::string bytes() const {
    Bytes out;
    out.u16(static_cast<int>(templates.size()));
    for (size_t i = 0; i < templates.size(); ++i) {
      // Ids start at 100 and 200 so they cannot be mistaken for positions.
      out.u16(static_cast<int>(100 + i)).str(templates[i].name);
      out.u16(static_cast<int>(templates[i].attributes.size()));
      for (const auto& a : templates[i].attributes) out.str(a.first);
      for (const auto& a : templates[i].attributes) out.u8(a.second);
    }
    out.u16(static_cast<int>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
      const Element& e = elements[i];
      out.u16(static_cast<int>(200 + i)).u16(e.templateId).u16(static_cast<int>(e.children.size()));
      for (int c : e.children) out.u16(c);
      for (int32_t v : e.values) out.i32(v);
      out.u8(e.hasText);
      if (e.hasText == 1) out.i32(e.text);
    }
    out.i32(static_cast<int32_t>(strings.size()));
    for (const auto& s : strings) out.str(s);
    out.i32(static_cast<int32_t>(values.size()));
    for (const auto& s : values) out.str(s);
    return out.b;
  }
};

}  // namespace tbxmltest
