#pragma once
// One element of a tiny binary XML document (see TbXml.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/TbXmlNodeTemplate.h"

class TbXml;

// Text views (`GetValue`) and the nodes `GetNodes` answers stay valid until the document is
// destroyed. A node kept after `TbXml::Destroy` answers as an empty one.
class TbXmlNode {
 public:
  // Laid out widest first, so that a node takes 48 bytes.
  std::span<const uint16_t> childrenIds;
  std::span<const int32_t> attributeValues;
  TbXml* tbXml = nullptr;
  int32_t text = -1;  // index into the text pool; -1 for none
  uint16_t id = 0;    // as written; elements are found by position
  uint16_t templateId = 0;

  // The element's text, or "" when it has none.
  std::string GetText() const;
  // The pooled text of the attribute, or nothing when the element has no such attribute.
  std::optional<std::string_view> GetValue(std::string_view name) const;

  // Missing attribute: `defaultValue`; empty text: "" here, `defaultValue` from the numeric
  // getters, false from GetBooleanValue. Other text is read without the process locale; text
  // that does not read as the type (a decimal point for an integer, out of range) gives 0.
  std::string GetStringValue(std::string_view name, std::string_view defaultValue = {}) const;
  double GetDoubleValue(std::string_view name, double defaultValue = 0) const;
  float GetFloatValue(std::string_view name, float defaultValue = 0) const;
  int GetIntValue(std::string_view name, int defaultValue = 0) const;
  long long GetLongValue(std::string_view name, long long defaultValue = 0) const;
  uint32_t GetUIntValue(std::string_view name, uint32_t defaultValue = 0) const;
  uint8_t GetByteValue(std::string_view name, uint8_t defaultValue = 0) const;
  uint16_t GetUShortValue(std::string_view name, uint16_t defaultValue = 0) const;
  int16_t GetShortValue(std::string_view name, int16_t defaultValue = 0) const;
  // True exactly for "true" and "True".
  bool GetBooleanValue(std::string_view name, bool defaultValue = false) const;

  // The template's attribute names, each once, in order of first appearance.
  std::vector<std::string> GetKeyList() const;

  // Elements reached from this node's children along "a/b/c" (names compared exactly; an
  // empty block matches an empty name), in document order; empty when none match.
  std::vector<const TbXmlNode*> GetNodes(std::string_view path) const;
  // Appends the matches below `currentNode` for the blocks from `pathBlockIndex` on
  // (`pathBlock` is that block). Walks with its own stack, so any depth is fine.
  void GetNodesRecursive(const std::vector<std::string_view>& pathBlocks, size_t pathBlockIndex,
                         std::string_view pathBlock, const TbXmlNode* currentNode,
                         std::vector<const TbXmlNode*>& resultNodes) const;

  void Destroy();

 private:
  const TbXmlNodeTemplate* Template() const;
};
