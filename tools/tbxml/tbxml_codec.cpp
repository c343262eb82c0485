/*
 * Turns a parsed XML tree into compact binary bytes, and a loaded binary document back into XML
 * text. Encode numbers the elements in document order, makes a plan for each with its template,
 * child numbers and pool indexes, checks the limits, and then lays out templates, elements, text
 * pool and numeric pool in that order. Decode runs CheckDecodable before WriteXml, because
 * WriteXml writes names and values without testing them. Both tree walks keep their own stack, so
 * a deep document does not use up the call stack.
 */
#include "tbxml_codec.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/GlobalUtil.h"
#include "xml_chars.h"

namespace tbxmltool {

namespace {

// The largest count or id that the 16-bit fields of the format can hold.
constexpr size_t kMaxCount16 = 65535;

// Appends little-endian fields to `out`. The integer methods keep the low bytes and drop the rest
// without notice, so Encode checks the 16-bit limits before it writes.
struct Writer {
  std::string out;
  void u8(unsigned v) { out += static_cast<char>(v & 0xFF); }
  void u16(size_t v) {
    u8(static_cast<unsigned>(v));
    u8(static_cast<unsigned>(v >> 8));
  }
  // Four bytes, lowest first: 300 is written as 2C 01 00 00.
  void i32(size_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned>(v >> (8 * i)));
  }
  // The length goes first, seven bits at a time from the low end, with the high bit set while more
  // follow. For 300 the low seven bits are 2C, written as AC, and the remaining 2 is written as
  // 02. The do-while makes an empty string write one zero byte.
  void str(std::string_view s) {
    size_t n = s.size();
    do {
      u8((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
      n >>= 7;
    } while (n);
    out += s;
  }
};

// Each text once, numbered by first use.
struct Pool {
  std::vector<std::string> items;
  std::unordered_map<std::string, size_t> index;
  // emplace leaves an existing entry alone, so a repeated text gets its first number back: adding
  // "a", "b", "a" returns 0, 1, 0. The number is also the place in `items`, which is the order
  // written.
  size_t add(const std::string& s) {
    auto [it, added] = index.emplace(s, items.size());
    if (added) items.push_back(s);
    return it->second;
  }
};

// Joins the element's own character data and CDATA, not that of its descendants. Where the pieces
// stood between child elements is lost: one<b/>two gives "onetwo".
std::string textOf(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node c : element.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return text;
}

// The template's type picks the pool. Both pools hold text, so a number comes back as it was
// spelled and 1.50 stays 1.50. The indexes are not checked here, and the view lives no longer than
// `tbXml`.
std::string_view attributeValue(const TbXml& tbXml, const TbXmlNode& node, size_t i) {
  const TbXmlNodeTemplate& t = tbXml.nodeTemplates[node.templateId];
  return t.attributeTypes[i] == TB_XML_ATTRIBUTE_TYPE::DOUBLE
             ? tbXml.valuePool[node.attributeValues[i]]
             : tbXml.stringPool[node.attributeValues[i]];
}

// Index 0 is a real text, so only -1 stands for none.
bool hasText(const TbXmlNode& node) {
  return node.text != -1;
}

// Deep documents stay linear in size: past this depth lines are not indented further.
constexpr size_t kMaxIndentLevels = 32;

// XML text in pieces of about 64 KiB, so that a document of any depth is written with a
// buffer of fixed size.
struct XmlOut {
  const XmlSink& sink;
  std::string buffer;
  bool ok = true;
  // The piece is added before the size test, so the buffer may pass 64 KiB by the length of one
  // piece.
  XmlOut& put(std::string_view s) {
    buffer += s;
    if (buffer.size() >= (size_t{64} << 10)) drain();
    return *this;
  }
  // Once the sink has refused a piece it is not called again, but the buffer is still emptied, so
  // later output is discarded and does not pile up.
  void drain() {
    if (ok && !buffer.empty()) ok = sink(buffer);
    buffer.clear();
  }
  bool finish() {
    drain();
    return ok;
  }
  // Two spaces a level, up to the cap: depth 3 gets 6 spaces, depth 40 gets 64.
  void indent(size_t depth) {
    put("\n");
    for (size_t i = 0; i < std::min(depth, kMaxIndentLevels); ++i) put("  ");
  }
  // The reference `c` is written as, or "" where it stands as it is. In an attribute value
  // quotes, tabs and line ends are references too (a reader turns the last two into spaces);
  // a carriage return is one everywhere, since a reader makes it a line feed even in CDATA.
  static std::string_view reference(char c, bool inAttribute) {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      // Character data may not contain a literal "]]>", and writing every > as a reference rules
      // that out.
      case '>':
        return "&gt;";
      case '\r':
        return "&#13;";
      case '"':
        return inAttribute ? "&quot;" : "";
      case '\t':
        return inAttribute ? "&#9;" : "";
      case '\n':
        return inAttribute ? "&#10;" : "";
      default:
        return "";
    }
  }
  void escaped(char c, bool inAttribute) {
    const std::string_view r = reference(c, inAttribute);
    put(r.empty() ? std::string_view(&c, 1) : r);
  }
  void attribute(std::string_view v) {
    for (char c : v) escaped(c, true);
  }
  // White space alone as CDATA, which readers keep (they drop it as character data).
  void text(std::string_view t) {
    // True for an empty text as well, but then the loop does not run and no CDATA is written.
    bool onlySpace = std::all_of(t.begin(), t.end(), IsXmlSpace);
    bool inCdata = false;
    for (char c : t) {
      // References are not recognised inside CDATA, so a carriage return has to close the section
      // first. Space, return, space is written as <![CDATA[ ]]>&#13;<![CDATA[ ]]>.
      if (onlySpace && c != '\r' && !inCdata) {
        put("<![CDATA[");
        inCdata = true;
      }
      if (inCdata && c == '\r') {
        put("]]>");
        inCdata = false;
      }
      escaped(c, false);
    }
    if (inCdata) put("]]>");
  }
};

}  // namespace

// The character test comes first and keeps out words such as inf, nan or 0x10 that a number parser
// might accept. Strings that pass it without being numbers, such as "1-2", are left to
// TryParseDouble.
bool IsNumberText(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
    return false;
  double v = 0;
  return GlobalUtil::TryParseDouble(text, v);
}

bool Encode(const pugi::xml_document& doc, const EncodeOptions& options, std::string& bytes,
            EncodeStats& stats, std::string& error) {
  stats = {};
  // An empty node handle tests as false, so the first element becomes the root and a second one is
  // refused.
  pugi::xml_node root;
  for (pugi::xml_node c : doc.children()) {
    if (c.type() == pugi::node_element) {
      if (root) {
        error = "more than one root element";
        return false;
      }
      root = c;
    }
  }
  if (!root) {
    error = "no root element";
    return false;
  }
  // Document order without recursion: an element's number is its place in a pre-order walk.
  std::vector<pugi::xml_node> order;
  // Keyed by the internal object because an xml_node is only a handle, and different handles may
  // name the same node.
  std::unordered_map<const void*, size_t> number;
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    number[n.internal_object()] = order.size();
    order.push_back(n);
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node c : n.children()) {
      switch (c.type()) {
        case pugi::node_element:
          children.push_back(c);
          break;
        case pugi::node_comment:
          ++stats.comments;
          break;
        case pugi::node_pi:
          ++stats.instructions;
          break;
        default:
          break;
      }
    }
    // Pushed in reverse so that the first child is popped next. For a holding b and d, with c
    // inside b, the numbers are a 0, b 1, c 2, d 3.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  // The walk started at the root element, so nodes beside it are counted here.
  for (pugi::xml_node c : doc.children()) {
    if (c.type() == pugi::node_comment) ++stats.comments;
    if (c.type() == pugi::node_pi) ++stats.instructions;
    if (c.type() == pugi::node_declaration) ++stats.declarations;
    if (c.type() == pugi::node_doctype) ++stats.doctypes;
  }
  if (order.size() > kMaxCount16) {
    error = GlobalUtil::StringBuilder("too many elements: ", order.size(), " (at most 65535)");
    return false;
  }

  // What one element's record needs, as numbers. `text` means something only when hasText is set.
  struct ElementPlan {
    size_t templateId;
    std::vector<size_t> children, values;
    bool hasText;
    size_t text;
  };
  std::vector<std::string> templateBytes;
  std::unordered_map<std::string, size_t> templateIndex;  // name + attribute names + types
  std::vector<ElementPlan> plans;
  plans.reserve(order.size());
  Pool strings, values;
  for (pugi::xml_node n : order) {
    ElementPlan plan{};
    std::vector<std::pair<std::string_view, bool>> attributes;  // name, numeric
    for (pugi::xml_attribute a : n.attributes()) {
      bool numeric = !options.allStrings && IsNumberText(a.value());
      attributes.emplace_back(a.name(), numeric);
      // The index is for the numeric or the text pool, depending on `numeric`. The same flag goes
      // into the template, which is how a reader knows which pool to use.
      plan.values.push_back(numeric ? values.add(a.value()) : strings.add(a.value()));
    }
    if (attributes.size() > kMaxCount16) {
      // Plans are added in element order, so plans.size() is the number of the element being
      // worked on.
      error =
          GlobalUtil::StringBuilder("element ", plans.size(), " has more than 65535 attributes");
      return false;
    }
    std::string text = textOf(n);
    plan.hasText = !text.empty();
    if (plan.hasText) plan.text = strings.add(text);
    // Types are part of the key, so <p x="1"/> and <p x="a"/> get two templates. Names carry their
    // lengths, so two different lists cannot run together into the same bytes.
    Writer key;  // the template's own bytes without its id double as its key
    key.str(n.name());
    key.u16(attributes.size());
    for (const auto& a : attributes) key.str(a.first);
    for (const auto& a : attributes) key.u8(a.second ? 0 : 1);
    auto [it, added] = templateIndex.emplace(key.out, templateBytes.size());
    if (added) templateBytes.push_back(key.out);
    plan.templateId = it->second;
    // The numbering is finished before this loop starts, so a child's number is known although its
    // own plan comes later.
    for (pugi::xml_node c : n.children())
      if (c.type() == pugi::node_element) plan.children.push_back(number[c.internal_object()]);
    plans.push_back(std::move(plan));
  }
  if (templateBytes.size() > kMaxCount16) {
    error = GlobalUtil::StringBuilder("too many element shapes: ", templateBytes.size(),
                                      " (at most 65535)");
    return false;
  }
  for (const Pool* p : {&strings, &values})
    for (const std::string& s : p->items)
      if (s.size() > 0x7FFFFFFF) {
        error = "a text longer than 2^31 - 1 bytes";
        return false;
      }

  // Nothing below can be refused. `bytes` is assigned only at the end, so a failed call leaves it
  // unchanged, though `stats` may already hold the dropped counts.
  Writer w;
  w.u16(templateBytes.size());
  for (size_t i = 0; i < templateBytes.size(); ++i) {
    w.u16(i);
    w.out += templateBytes[i];
  }
  w.u16(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    const ElementPlan& p = plans[i];
    w.u16(i);
    w.u16(p.templateId);
    w.u16(p.children.size());
    for (size_t c : p.children) w.u16(c);
    // The number of values is not written, as it equals the attribute count of the element's
    // template.
    for (size_t v : p.values) w.i32(v);
    w.u8(p.hasText ? 1 : 0);
    if (p.hasText) w.i32(p.text);
  }
  // Entries carry no ids: their order is their number, so the pools must be written in the order
  // they were filled.
  for (const Pool* p : {&strings, &values}) {
    w.i32(p->items.size());
    for (const std::string& s : p->items) w.str(s);
  }
  bytes = std::move(w.out);
  stats.elements = plans.size();
  stats.templates = templateBytes.size();
  stats.texts = strings.items.size();
  stats.numbers = values.items.size();
  return true;
}

// Tests each element's names and values together with its template. Template and pool indexes are
// used as they stand, so the document must come from a successful load or be equally consistent.
bool CheckDecodable(const TbXml& tbXml, std::string& error) {
  const auto& nodes = tbXml.nodes;
  if (nodes.empty()) {
    error = "the document has no elements";
    return false;
  }
  for (size_t n = 0; n < nodes.size(); ++n) {
    const TbXmlNode& node = nodes[n];
    const TbXmlNodeTemplate& t = tbXml.nodeTemplates[node.templateId];
    if (!IsXmlName(t.name)) {
      error = GlobalUtil::StringBuilder("element ", n, ": the name \"", t.name,
                                        "\" cannot be written as XML");
      return false;
    }
    // The mapping has one entry per different name, so it is shorter than the list when a name
    // repeats: a, b, a gives 2 against 3.
    if (t.attributeNameIndexMapping.size() != t.attributeNames.size()) {
      error = GlobalUtil::StringBuilder("element ", n,
                                        ": an attribute name is repeated, which XML cannot hold");
      return false;
    }
    for (size_t i = 0; i < t.attributeNames.size(); ++i)
      if (!IsXmlName(t.attributeNames[i]) || !IsXmlText(attributeValue(tbXml, node, i))) {
        error = GlobalUtil::StringBuilder("element ", n, ": attribute ", i,
                                          " cannot be written as XML");
        return false;
      }
    if (node.text != -1 && !IsXmlText(tbXml.stringPool[node.text])) {
      error = GlobalUtil::StringBuilder("element ", n, ": its text cannot be written as XML");
      return false;
    }
  }
  return true;
}

bool WriteXml(const TbXml& tbXml, const XmlSink& write) {
  XmlOut out{write, {}, true};
  out.put("<?xml version=\"1.0\"?>\n");
  const auto& nodes = tbXml.nodes;
  // One visit to an element: first to open it and, if it has text or children, a second time to
  // write its end tag.
  struct Step {
    uint16_t element;
    bool close;
    bool compact;  // inside an element with text: no white space may be added
    size_t depth;
  };
  std::vector<Step> stack{{0, false, false, 0}};
  size_t opened = 0;
  while (!stack.empty() && out.ok) {
    Step s = stack.back();
    stack.pop_back();
    const TbXmlNode& node = nodes[s.element];
    std::string_view name = tbXml.nodeTemplates[node.templateId].name;
    bool hasChildren = !node.childrenIds.empty();
    if (s.close) {
      // The end tag gets its own line only if white space may be added both around the element and
      // inside it.
      if (!s.compact && !hasText(node)) out.indent(s.depth);
      out.put("</").put(name).put(">");
      continue;
    }
    // A loaded document is a tree; the count keeps a hand-made one from looping.
    if (++opened > nodes.size()) return false;
    // The root element follows the line feed that ends the XML declaration, so it needs none of
    // its own.
    if (!s.compact && opened > 1) out.indent(s.depth);
    out.put("<").put(name);
    for (size_t i = 0; i < node.attributeValues.size(); ++i) {
      out.put(" ").put(tbXml.nodeTemplates[node.templateId].attributeNames[i]).put("=\"");
      out.attribute(attributeValue(tbXml, node, i));
      out.put("\"");
    }
    if (!hasChildren && !hasText(node)) {
      out.put("/>");
      continue;
    }
    out.put(">");
    bool compact = s.compact || hasText(node);
    if (hasText(node)) out.text(tbXml.stringPool[node.text]);
    // The closing step goes under the children, which are pushed in reverse, so they come off in
    // order and the end tag last. It carries s.compact, the state around the element, while the
    // children get `compact`, which also counts this element's text.
    stack.push_back({s.element, true, s.compact, s.depth});
    for (auto it = node.childrenIds.rbegin(); it != node.childrenIds.rend(); ++it)
      stack.push_back({*it, false, compact, s.depth + 1});
  }
  out.put("\n");
  return out.finish();
}

// Checks the whole document before the first piece is written, so a refused document produces no
// output.
bool Decode(const TbXml& tbXml, const XmlSink& write, std::string& error) {
  if (!CheckDecodable(tbXml, error)) return false;
  if (!WriteXml(tbXml, write)) {
    error = "the XML text could not be written";
    return false;
  }
  return true;
}

}  // namespace tbxmltool
