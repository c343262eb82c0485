#pragma once
// One cell of a LoopCustomGridEx: its top-left corner in the content's local
// space (x right, y up), its size, and its four corners.
#include "engine/core/math.h"
#include "ui/LoopCustomGridEx.h"

class LoopCustomGridItem {
 public:
  engine::Vector3 center{};  // despite the name, the top-left corner
  engine::Vector3 size{};
  // Top-left, top-right, bottom-left, bottom-right.
  engine::Vector3 board[4]{};
  LoopCustomGridEx::ArrangeType type = LoopCustomGridEx::ArrangeType::Horizontal;

  static LoopCustomGridItem CreateItem(engine::Vector3 center, engine::Vector3 size,
                                       LoopCustomGridEx::ArrangeType type);

  float Top() const { return center.y; }
  float Bottom() const { return center.y - size.y; }
  float Left() const { return center.x; }
  float Right() const { return center.x + size.x; }
  // Moves the cell up by `dy`, corners included.
  void ShiftUp(float dy);
};
