#pragma once
// The shape of tiny binary XML elements: a name and attribute names with their pool kinds.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Where an attribute's value is pooled. Any value other than DOUBLE reads from the text pool.
enum class TB_XML_ATTRIBUTE_TYPE : int32_t { DOUBLE = 0, STRING = 1 };

class TbXmlNodeTemplate {
 public:
  uint16_t id = 0;  // as written; templates are found by position
  std::string_view name;
  std::vector<std::string_view> attributeNames;
  // Each distinct attribute name once, in order of first appearance, with its position; a
  // repeated name maps to its last position.
  std::vector<std::pair<std::string_view, int>> attributeNameIndexMapping;
  std::vector<TB_XML_ATTRIBUTE_TYPE> attributeTypes;

  // The position `name` maps to, or -1.
  int FindAttribute(std::string_view name) const;
  // Fills the mapping from `attributeNames`.
  void BuildMapping();
  void Destroy();

 private:
  // Only for templates with many attributes; the few-attribute case searches the mapping.
  std::unordered_map<std::string_view, int> largeIndex_;
};
