#pragma once
// One stored override of a templated sub-object: which object (fileId), which
// kind of value, and the value in whichever of the fields the kind uses.
#include <cstdint>
#include <string>

#include "ui/TemplateInstanceDataItemType.h"

class UseTemplateInstanceDataItem;

class TemplateInstanceDataItem {
 public:
  uint64_t fileId = 0;
  std::string parent;
  TemplateInstanceDataItemType type = TemplateInstanceDataItemType::None;
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
  std::string valueStr;
  bool valueBool = false;

  virtual ~TemplateInstanceDataItem() = default;

  // Copies the value into a run-time entry. All four components travel:
  // rotations and raycast paddings need w. The stored identity (fileId) does
  // not, and the run-time references are left for the game logic.
  void Clone(UseTemplateInstanceDataItem& data) const;
};
