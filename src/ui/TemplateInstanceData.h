#pragma once
// The stored record of one templated sub-object and its overrides.
#include <string>
#include <vector>

#include "ui/TemplateInstanceDataItem.h"

class UseTemplateInstanceData;

class TemplateInstanceData {
 public:
  std::string parent;
  std::string name;
  std::string path;
  std::string customInstanceItemParent;
  std::string customInstanceItemName;
  bool isCustomInstanceItem = false;
  std::vector<TemplateInstanceDataItem> items;

  // Gives `data` a fresh list with one copy per stored entry, in order.
  void Clone(UseTemplateInstanceData& data) const;
};
