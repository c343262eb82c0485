#pragma once
// Which pool item first showed a cell of a LoopCustomGridEx.
#include "engine/core/object.h"
#include "engine/core/transform.h"

class CacheGridItem {
 public:
  int index = 0;  // place in the pool
  engine::Ref<engine::Transform> item;
};
