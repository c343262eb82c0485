#include "tbxml_codec.h"

#include <unordered_map>
#include <vector>

#include "base/GlobalUtil.h"

namespace tbxmltool {

namespace {

constexpr size_t kMaxCount16 = 65535;

struct Writer {
  std::string out;
  void u8(unsigned v) { out += static_cast<char>(v & 0xFF); }
  void u16(size_t v) {
    u8(static_cast<unsigned>(v));
    u8(static_cast<unsigned>(v >> 8));
  }
  void i32(size_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned>(v >> (8 * i)));
  }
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
  size_t add(const std::string& s) {
    auto [it, added] = index.emplace(s, items.size());
    if (added) items.push_back(s);
    return it->second;
  }
};

std::string textOf(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node c : element.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  return text;
}

bool isNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isXmlName(std::string_view n) {
  if (n.empty() || !isNameStart(static_cast<unsigned char>(n[0]))) return false;
  for (unsigned char c : n)
    if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  return true;
}

bool isXmlText(std::string_view t) {
  for (unsigned char c : t)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace

bool IsNumberText(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
    return false;
  double v = 0;
  return GlobalUtil::TryParseDouble(text, v);
}

bool Encode(const pugi::xml_document& doc, const EncodeOptions& options, std::string& bytes,
            EncodeStats& stats, std::string& error) {
  stats = {};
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
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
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
      plan.values.push_back(numeric ? values.add(a.value()) : strings.add(a.value()));
    }
    if (attributes.size() > kMaxCount16) {
      error =
          GlobalUtil::StringBuilder("element ", plans.size(), " has more than 65535 attributes");
      return false;
    }
    std::string text = textOf(n);
    plan.hasText = !text.empty();
    if (plan.hasText) plan.text = strings.add(text);
    Writer key;  // the template's own bytes without its id double as its key
    key.str(n.name());
    key.u16(attributes.size());
    for (const auto& a : attributes) key.str(a.first);
    for (const auto& a : attributes) key.u8(a.second ? 0 : 1);
    auto [it, added] = templateIndex.emplace(key.out, templateBytes.size());
    if (added) templateBytes.push_back(key.out);
    plan.templateId = it->second;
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
    for (size_t v : p.values) w.i32(v);
    w.u8(p.hasText ? 1 : 0);
    if (p.hasText) w.i32(p.text);
  }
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

bool Decode(const TbXml& tbXml, pugi::xml_document& doc, std::string& error) {
  doc.reset();
  const auto& nodes = tbXml.nodes;
  if (nodes.empty()) {
    error = "the document has no elements";
    return false;
  }
  std::vector<bool> seen(nodes.size(), false);
  struct Step {
    size_t element;
    pugi::xml_node parent;
  };
  std::vector<Step> stack{{0, doc}};
  size_t visited = 0;
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    if (seen[s.element]) {
      error = GlobalUtil::StringBuilder("element ", s.element,
                                        " is reached twice: the elements do not form a tree");
      return false;
    }
    seen[s.element] = true;
    ++visited;
    const TbXmlNode& node = nodes[s.element];
    const TbXmlNodeTemplate& t = tbXml.nodeTemplates[node.templateId];
    std::string name(t.name);
    if (!isXmlName(name)) {
      error = GlobalUtil::StringBuilder("element ", s.element, ": the name \"", name,
                                        "\" cannot be written as XML");
      return false;
    }
    pugi::xml_node e = s.parent.append_child(name.c_str());
    if (t.attributeNameIndexMapping.size() != t.attributeNames.size()) {
      error = GlobalUtil::StringBuilder("element ", s.element,
                                        ": an attribute name is repeated, which XML cannot hold");
      return false;
    }
    for (size_t i = 0; i < t.attributeNames.size(); ++i) {
      std::string attributeName(t.attributeNames[i]);
      std::string_view value = t.attributeTypes[i] == TB_XML_ATTRIBUTE_TYPE::DOUBLE
                                   ? tbXml.valuePool[node.attributeValues[i]]
                                   : tbXml.stringPool[node.attributeValues[i]];
      if (!isXmlName(attributeName) || !isXmlText(value)) {
        error = GlobalUtil::StringBuilder("element ", s.element, ": attribute ", i,
                                          " cannot be written as XML");
        return false;
      }
      e.append_attribute(attributeName.c_str()).set_value(std::string(value).c_str());
    }
    std::string text = node.GetText();
    if (!isXmlText(text)) {
      error =
          GlobalUtil::StringBuilder("element ", s.element, ": its text cannot be written as XML");
      return false;
    }
    if (!text.empty()) e.append_child(pugi::node_pcdata).set_value(text.c_str());
    for (auto it = node.childrenIds.rbegin(); it != node.childrenIds.rend(); ++it)
      stack.push_back({*it, e});
  }
  if (visited != nodes.size()) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (!seen[i]) {
        error = GlobalUtil::StringBuilder("element ", i, " is not under the root element");
        return false;
      }
  }
  return true;
}

}  // namespace tbxmltool
