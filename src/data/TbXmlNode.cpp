#include "data/TbXmlNode.h"

#include "data/TbXml.h"
#include "base/GlobalUtil.h"

namespace {

// A failed parse gives T{}, not the default and not whatever the parser left in `out`. With a
// default of 5, a missing or empty attribute gives 5, while "abc" read as an int gives 0.
template <class T, class Parse>
T readNumber(const TbXmlNode& node, std::string_view name, T defaultValue, Parse parse) {
  auto v = node.GetValue(name);
  if (!v || v->empty()) return defaultValue;
  T out{};
  return parse(*v, out) ? out : T{};
}

}  // namespace

// Null once the node is destroyed; GetValue and GetKeyList rely on this to answer as empty.
const TbXmlNodeTemplate* TbXmlNode::Template() const {
  if (!tbXml || templateId >= tbXml->nodeTemplates.size()) return nullptr;
  return &tbXml->nodeTemplates[templateId];
}

std::string TbXmlNode::GetText() const {
  if (!tbXml || text < 0 || static_cast<size_t>(text) >= tbXml->stringPool.size()) return "";
  return std::string(tbXml->stringPool[text]);
}

std::optional<std::string_view> TbXmlNode::GetValue(std::string_view name) const {
  const TbXmlNodeTemplate* t = Template();
  if (!t) return std::nullopt;
  // For a name that the template lists twice, this is the later position.
  int p = t->FindAttribute(name);
  // The document node has no values whatever template 0 holds.
  if (p < 0 || static_cast<size_t>(p) >= attributeValues.size()) return std::nullopt;
  int32_t i = attributeValues[p];
  // The type picks the pool by the same rule as the load check, so the index is used on the pool
  // it was tested against. Changing one rule without the other would make that check worthless.
  const auto& pool =
      t->attributeTypes[p] == TB_XML_ATTRIBUTE_TYPE::DOUBLE ? tbXml->valuePool : tbXml->stringPool;
  return pool[static_cast<size_t>(i)];  // checked at load
}

std::string TbXmlNode::GetStringValue(std::string_view name, std::string_view defaultValue) const {
  auto v = GetValue(name);
  return std::string(v ? *v : defaultValue);
}

double TbXmlNode::GetDoubleValue(std::string_view name, double defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseDouble);
}
float TbXmlNode::GetFloatValue(std::string_view name, float defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseFloat);
}
int TbXmlNode::GetIntValue(std::string_view name, int defaultValue) const {
  // Surrounding white space is trimmed by the reader; nothing left reads as 0.
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseInt);
}
long long TbXmlNode::GetLongValue(std::string_view name, long long defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseLong);
}
uint32_t TbXmlNode::GetUIntValue(std::string_view name, uint32_t defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseUInt);
}
uint8_t TbXmlNode::GetByteValue(std::string_view name, uint8_t defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseByte);
}
uint16_t TbXmlNode::GetUShortValue(std::string_view name, uint16_t defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseUShort);
}
int16_t TbXmlNode::GetShortValue(std::string_view name, int16_t defaultValue) const {
  return readNumber(*this, name, defaultValue, GlobalUtil::TryParseShort);
}

bool TbXmlNode::GetBooleanValue(std::string_view name, bool defaultValue) const {
  auto v = GetValue(name);
  if (!v) return defaultValue;
  // "TRUE", "1" and empty text give false even when `defaultValue` is true.
  return *v == "true" || *v == "True";
}

std::vector<std::string> TbXmlNode::GetKeyList() const {
  std::vector<std::string> keys;
  if (const TbXmlNodeTemplate* t = Template()) {
    keys.reserve(t->attributeNameIndexMapping.size());
    for (const auto& entry : t->attributeNameIndexMapping) keys.emplace_back(entry.first);
  }
  return keys;
}

std::vector<const TbXmlNode*> TbXmlNode::GetNodes(std::string_view path) const {
  std::vector<const TbXmlNode*> results;
  if (path.empty() || !tbXml || childrenIds.empty()) return results;
  std::vector<std::string_view> blocks;
  // "root/items/item" is cut at offsets 4 and 10. A final slash still opens a block, so "a/" gives
  // "a" and "", and `blocks` has at least one entry.
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    blocks.push_back(
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Results are not made unique: an element listed as a child by two matching parents appears
  // twice.
  for (uint16_t child : childrenIds)
    GetNodesRecursive(blocks, 0, blocks[0], &tbXml->nodes[child], results);
  return results;
}

void TbXmlNode::GetNodesRecursive(const std::vector<std::string_view>& pathBlocks,
                                  size_t pathBlockIndex, std::string_view pathBlock,
                                  const TbXmlNode* currentNode,
                                  std::vector<const TbXmlNode*>& resultNodes) const {
  if (!tbXml || !currentNode || pathBlockIndex >= pathBlocks.size()) return;
  const auto& templates = tbXml->nodeTemplates;
  const auto& nodes = tbXml->nodes;
  struct Step {
    const TbXmlNode* node;
    // Index of the path block whose name this node has to match.
    size_t block;
  };
  // Children go on in reverse so that they come off in document order.
  std::vector<Step> stack{{currentNode, pathBlockIndex}};
  const size_t last = pathBlocks.size() - 1;
  bool first = true;
  // Each level moves one block on, so the walk ends with the last block even where child numbers
  // form a loop.
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    std::string_view block = first ? pathBlock : pathBlocks[s.block];
    first = false;
    if (s.node->templateId >= templates.size() || templates[s.node->templateId].name != block)
      continue;
    // Met only when the walk starts on the last block, as for a path of one name; longer paths
    // collect their matches below.
    if (s.block == last) {
      resultNodes.push_back(s.node);
      continue;
    }
    auto children = s.node->childrenIds;
    if (s.block + 1 == last) {
      // The children are the last step: match them here instead of on the stack.
      std::string_view name = pathBlocks[last];
      // Parents come off the stack in document order, so appending their children at once keeps
      // that order.
      for (uint16_t c : children) {
        const TbXmlNode* child = &nodes[c];
        if (child->templateId < templates.size() && templates[child->templateId].name == name)
          resultNodes.push_back(child);
      }
      continue;
    }
    // Children 1, 2, 3 are pushed as 3, 2, 1, so 1 and everything below it is finished before 2 is
    // looked at.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({&nodes[*it], s.block + 1});
  }
}

// `text` and `templateId` keep their values, but with tbXml null the getters no longer follow
// them. TbXml::Destroy runs this on its nodes before it empties the pools.
void TbXmlNode::Destroy() {
  childrenIds = {};
  attributeValues = {};
  tbXml = nullptr;
}
