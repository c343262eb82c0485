#pragma once
// A virtualised list of cells of different sizes in one line (a column for
// Vertical, a row for Horizontal). The game logic adds cells at either end;
// on every scroll movement the grid shows the cells that overlap the view
// with a fixed pool of item views (the content's children). Pool items are
// never deactivated: they are hidden by scaling them to zero. The content's
// size is the game logic's to manage.
//
// mRTrans is the content (by default the grid's own rectangle), mScroll the
// scroll view (by default the first one on the grid's object or below it).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "ui/CacheGridItem.h"

namespace engine {
class GameObject;
namespace ui {
class RectTransform;
class ScrollRect;
}  // namespace ui
}  // namespace engine

class LoopCustomGridItem;

class LoopCustomGridEx : public engine::Component {
 public:
  enum class ArrangeType : int32_t { Horizontal = 0, Vertical = 1 };
  // (item, place in the pool, cell index)
  using ItemCallback = std::function<void(engine::GameObject*, int, int)>;

  LoopCustomGridEx();
  ~LoopCustomGridEx() override;

  int delta_x = 0;
  int delta_y = 0;
  ArrangeType arrangeType = ArrangeType::Horizontal;
  ItemCallback onInitItem;   // a cell is shown by an item
  ItemCallback onResetItem;  // a cell left the view
  std::function<void(float)> onUpdateScroll;
  engine::Vector3 mCenterPos{};  // pending upward shift of every cell (y)
  engine::Ref<engine::ui::RectTransform> mRTrans;
  engine::Ref<engine::ui::ScrollRect> mScroll;
  std::string GridClassName;
  std::map<int, engine::Ref<engine::ui::RectTransform>> mTotalChild;
  std::map<int, CacheGridItem> mCacheDic;
  std::vector<LoopCustomGridItem> mGrids;
  bool mInited = false;

  engine::Vector3 CenterPos() const { return mCenterPos; }

  void AddLoopCustomGridItem(engine::Vector3 size, bool forward);
  void RemoveLoopCustomGridAtFirst();
  void ClearLoopCustomGridItem();
  void WrapContent();
  void RectWrapContent();
  // Detaches from the scroll view and forgets the pool and the callbacks; the
  // next WrapContent sets up again.
  void Dispose();

 protected:
  void onDestroy() override;

 private:
  bool SetUp();
  void ComputeViewCorners();
  void Unsubscribe();
  void ReportScroll();

  engine::Vector3 mViewCornersWorld[4]{};
  engine::Vector3 mViewCornersLocal[4]{};
  int mWrapListener = 0;
  int mReportListener = 0;
  bool mReportedInert = false;
  bool mWarnedPool = false;
};

#include "ui/LoopCustomGridItem.h"
