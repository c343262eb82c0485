#pragma once
// The GPU properties of a batcher: shared by all instances of a batch, or one value each.
#include <vector>

#include "terrain/PropertyMetaData.h"

struct BatchMetaData {
  std::vector<PropertyMetaData> sharedMetaData;
  std::vector<PropertyMetaData> instanceMetaData;
  int perInstanceDataCount = 0;
  int sharedDataCount = 0;
  int PropCount = 0;  // both counts, set by the allocation
};
