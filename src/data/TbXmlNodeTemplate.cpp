/*
 * Maps attribute names to positions in an element's run of values. BuildMapping has to run once
 * the names are filled in; FindAttribute then searches the short list, or the hash table when
 * there is one. Both hold views, so the text of the names must outlive them.
 */
#include "data/TbXmlNodeTemplate.h"

namespace {
// Up to this many distinct names a search beats hashing.
constexpr size_t kLinearSearchLimit = 16;
}  // namespace

int TbXmlNodeTemplate::FindAttribute(std::string_view attributeName) const {
  if (!largeIndex_.empty()) {
    auto it = largeIndex_.find(attributeName);
    return it == largeIndex_.end() ? -1 : it->second;
  }
  for (const auto& [key, position] : attributeNameIndexMapping)
    if (key == attributeName) return position;
  return -1;
}

void TbXmlNodeTemplate::BuildMapping() {
  attributeNameIndexMapping.clear();
  largeIndex_.clear();
  std::unordered_map<std::string_view, size_t> slot;  // name -> entry, for many names
  // This counts all names, while largeIndex_ depends on the distinct ones: 20 names of which 5
  // differ are hashed here but searched one by one later.
  bool hashed = attributeNames.size() > kLinearSearchLimit;
  // A repeated name keeps its first place in the list but takes the later position: a, b, a gives
  // (a, 2), (b, 1).
  for (size_t i = 0; i < attributeNames.size(); ++i) {
    std::string_view n = attributeNames[i];
    int position = static_cast<int>(i);
    bool found = false;
    if (hashed) {
      auto [it, added] = slot.emplace(n, attributeNameIndexMapping.size());
      if (!added) {
        attributeNameIndexMapping[it->second].second = position;
        found = true;
      }
    } else {
      for (auto& entry : attributeNameIndexMapping)
        if (entry.first == n) {
          entry.second = position;
          found = true;
          break;
        }
    }
    if (!found) attributeNameIndexMapping.emplace_back(n, position);
  }
  if (attributeNameIndexMapping.size() > kLinearSearchLimit)
    for (const auto& [key, position] : attributeNameIndexMapping) largeIndex_[key] = position;
}

void TbXmlNodeTemplate::Destroy() {
  attributeNames = {};
  attributeNameIndexMapping = {};
  attributeTypes = {};
  largeIndex_ = {};
}
