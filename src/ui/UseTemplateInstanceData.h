#pragma once
// The run-time override list of one templated sub-object.
#include <vector>

#include "ui/UseTemplateInstanceDataItem.h"

class UseTemplateInstanceData {
 public:
  std::vector<UseTemplateInstanceDataItem> items;
};
