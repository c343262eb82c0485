#pragma once
// A virtualised scrolling grid, on the content rectangle of a scroll view.
//
// The content's children are a small fixed pool of item views standing for a
// much longer list. When the view scrolls, every pool item that has drifted
// more than half the pool's span from the view's reference point jumps one
// full span to the other end, takes the data index now under it and is handed
// to onInitializeItem for binding. Items sit on a grid of cell_x x cell_y
// cells counted from the content's top-left corner (x right, y up, so rows
// run down along negative y).
//
// Use: add it to the content (it removes the content's layout group and its
// old children), create the item views under the content, set Length, call
// RePosition. Cell sizes and ConstraintCount of 0 or less count as 1.
// minIndex == maxIndex makes every index valid: an endless list.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class GameObject;
class Transform;
namespace ui {
class RectTransform;
class ScrollRect;
}  // namespace ui
}  // namespace engine

class LoopGridEx : public engine::Component {
 public:
  enum class ArrangeType : int32_t {
    Horizontal = 0,  // columns of ConstraintCount rows; grows to the right
    Vertical = 1,    // rows of ConstraintCount columns; grows downwards
  };

  bool UpdateData = true;
  int cell_x = 100;
  int cell_y = 100;
  int minIndex = 0;
  int maxIndex = 0;  // one past the last valid index
  ArrangeType arrangeType = ArrangeType::Vertical;
  int ConstraintCount = 0;
  float AnimTime = 0.1f;
  // (item, place in the pool, data index)
  std::function<void(engine::GameObject*, int, int)> onInitializeItem;
  // The scrolled distance in whole cells, while updateOffset is set.
  std::function<void(int)> onUpdateIndex;
  bool updateOffset = false;
  bool bfixed = false;  // the layout pass leaves item positions alone

  int Length() const { return maxIndex; }
  void setLength(int length) { maxIndex = length; }

  // Rebuilds the pool from the content's children and lays it out from the start.
  virtual void RePosition();
  // Moves the content back to where it started and lays the pool out again.
  void ResetPosition();
  // The recycling pass; runs on every movement of the scroll view.
  void WrapContent();
  void RectWrapContent();
  // Jumps so that item number `index` (counted from 1) comes to the start of the view.
  void ScrollTo(int index);
  // Re-derives every item's index from its position, binds the valid ones, hides the rest.
  void ForceUpdateData();
  void UpdateOffset();
  // Destroys every child of the content.
  void Dispose();

  // The data index of a position in the content, if it is a representable int.
  std::optional<int> IndexAt(engine::Vector3 localPosition) const;

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  // In 64 bits, so that products of cell sizes, counts and places never overflow, whatever the
  // fields hold.
  int64_t C() const { return ConstraintCount > 0 ? ConstraintCount : 1; }
  int64_t CellX() const { return cell_x > 0 ? cell_x : 1; }
  int64_t CellY() const { return cell_y > 0 ? cell_y : 1; }
  bool Vertical() const { return arrangeType == ArrangeType::Vertical; }
  bool IsValid(std::optional<int> index) const;
  // The pool item, unless it is gone or about to go.
  engine::Transform* Live(size_t i) const;
  void Init();
  void LayoutPass();
  void Bind(engine::Transform* item, int wrapIndex, int realIndex);
  void Activate(engine::Transform* item, bool on);

  engine::Ref<engine::Transform> mTrans;
  engine::Ref<engine::ui::RectTransform> mRTrans;
  engine::Ref<engine::ui::ScrollRect> mScroll;
  bool mHorizontal = false;
  std::vector<engine::Ref<engine::Transform>> mChild;
  float extents = 0;
  engine::Vector3 mViewOrigin{};  // the view's reference point, world space
  engine::Vector2 startPos{};
  bool _inited = false;
  int mListener = 0;
};
