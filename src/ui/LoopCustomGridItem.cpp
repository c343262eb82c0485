/*
 * Derives all four corners from the top-left one and keeps them in step when the cell moves; y
 * grows upwards, so a cell 50 high at y 0 has its bottom corners at -50.
 */
#include "ui/LoopCustomGridItem.h"

LoopCustomGridItem LoopCustomGridItem::CreateItem(engine::Vector3 center, engine::Vector3 size,
                                                  LoopCustomGridEx::ArrangeType type) {
  LoopCustomGridItem cell;
  cell.center = center;
  cell.size = size;
  cell.type = type;
  cell.board[0] = {center.x, center.y, 0};
  cell.board[1] = {center.x + size.x, center.y, 0};
  cell.board[2] = {center.x, center.y - size.y, 0};
  cell.board[3] = {center.x + size.x, center.y - size.y, 0};
  return cell;
}

void LoopCustomGridItem::ShiftUp(float dy) {
  center.y += dy;
  for (auto& corner : board) corner.y += dy;
}
