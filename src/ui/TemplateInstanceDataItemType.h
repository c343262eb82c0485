#pragma once
// Kinds of per-instance overrides a templated UI sub-object can carry.
#include <cstdint>

enum class TemplateInstanceDataItemType : int32_t {
  None = 0,
  Name = 1,
  Order = 2,
  Active = 3,
  Sprite = 4,
  SizeDelta = 5,
  AnchoredPosition = 6,
  AnchorMax = 7,
  AnchorMin = 8,
  Rotation = 9,
  Position = 10,
  Tag = 11,
  Pivot = 12,
  EulerAngles = 13,
  Scale = 14,
  RaycastTarget = 15,
  ButtonSound = 16,
  RaycastPadding = 17,
};
