#include "ui/LoopCustomGridEx.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"

using engine::Vector3;
using engine::ui::RectTransform;

LoopCustomGridEx::LoopCustomGridEx() = default;
LoopCustomGridEx::~LoopCustomGridEx() = default;

bool LoopCustomGridEx::SetUp() {
  if (!mRTrans) mRTrans = dynamic_cast<RectTransform*>(transform());
  if (!mScroll) mScroll = gameObject()->getComponentInChildren<engine::ui::ScrollRect>();
  if (!mRTrans || !mScroll) {
    // WrapContent retries SetUp while it has not succeeded, so the flag keeps the error to one
    // line.
    if (!mReportedInert) {
      mReportedInert = true;
      engine::Log::error("LoopCustomGridEx: '" + gameObject()->name() + "' has no " +
                         (mRTrans ? "scroll view" : "content rectangle") +
                         "; the grid does nothing");
    }
    return false;
  }
  ComputeViewCorners();
  // Pinning pivot and anchors to the top left puts the content's origin there, so cells added
  // forward in a column have y at or below zero.
  mRTrans->setPivot({0, 1});
  mRTrans->setAnchors({0, 1}, {0, 1});
  // A repeated SetUp would otherwise leave the old listeners in place and run every callback
  // twice.
  Unsubscribe();
  mWrapListener = mScroll->onValueChanged.addListener([this](engine::Vector2) { WrapContent(); });
  mReportListener =
      mScroll->onValueChanged.addListener([this](engine::Vector2) { ReportScroll(); });
  mTotalChild.clear();
  mCacheDic.clear();
  for (int i = 0; i < mRTrans->childCount(); ++i) {
    auto* item = dynamic_cast<RectTransform*>(mRTrans->child(i));
    if (!item || engine::awaitsDestruction(item)) continue;
    // The key is the child index, so skipped children leave gaps in the places reported to
    // callbacks.
    mTotalChild[i] = item;
    // Hidden items are scaled to zero and stay active.
    item->setLocalScale({0, 0, 0});
    item->gameObject()->setActive(true);
  }
  mInited = true;
  return true;
}

void LoopCustomGridEx::ComputeViewCorners() {
  auto* view = mScroll ? dynamic_cast<RectTransform*>(mScroll->transform()) : nullptr;
  if (!view) return;
  engine::Rect r = view->rect();
  float w = r.width / 2, h = r.height / 2;
  // Order is top left, top right, bottom left, bottom right, which WrapContent relies on. The
  // offsets take the view's pivot to be at its centre.
  const Vector3 local[4] = {{-w, h, 0}, {w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
  for (int i = 0; i < 4; ++i) {
    Vector3 p = view->transformPoint(local[i]);
    mViewCornersWorld[i] = {p.x, p.y, 0};
  }
}

void LoopCustomGridEx::Unsubscribe() {
  if (auto* scroll = mScroll.get()) {
    // Only our own listeners: the scroll view's other subscribers stay.
    scroll->onValueChanged.removeListener(mWrapListener);
    scroll->onValueChanged.removeListener(mReportListener);
  }
  mWrapListener = mReportListener = 0;
}

void LoopCustomGridEx::AddLoopCustomGridItem(Vector3 size, bool forward) {
  const bool empty = mGrids.empty();
  float x, y;
  if (arrangeType == ArrangeType::Vertical) {
    x = static_cast<float>(delta_x);
    if (forward)
      y = empty ? 0 : mGrids.back().Bottom() - delta_y;
    else
      y = empty ? size.y : mGrids.front().Top() + delta_y + size.y;
  } else {
    y = static_cast<float>(delta_y);
    if (forward)
      x = empty ? 0 : mGrids.back().Right() + delta_x;
    else
      x = (empty ? -static_cast<float>(delta_x) : mGrids.front().Left() - delta_x) - size.x;
  }
  auto cell = LoopCustomGridItem::CreateItem({x, y, 0}, size, arrangeType);
  if (forward)
    mGrids.push_back(cell);
  else
    mGrids.insert(mGrids.begin(), cell);
}

void LoopCustomGridEx::RemoveLoopCustomGridAtFirst() {
  if (mGrids.empty()) return;
  float height = mGrids.front().size.y;
  mGrids.erase(mGrids.begin());
  // The distance is only collected here, and the next WrapContent moves all remaining cells up by
  // it. Removing heights 100 and 50 with delta_y 10 adds up to 170.
  if (arrangeType == ArrangeType::Vertical) mCenterPos.y += height + delta_y;
}

void LoopCustomGridEx::ClearLoopCustomGridItem() {
  auto* content = mRTrans.get();
  if (!content) return;
  mCenterPos = {};
  content->setAnchoredPosition({0, 0});
  // Forgetting the shown cells means they get no onResetItem call later. The pool itself stays for
  // the next cells.
  mCacheDic.clear();
  mGrids.clear();
  for (auto& [index, item] : mTotalChild)
    if (auto* t = item.get()) t->setLocalScale({0, 0, 0});
}

void LoopCustomGridEx::WrapContent() {
  if (!mInited && !SetUp()) return;
  auto* content = mRTrans.get();
  if (!content || mGrids.empty() || mTotalChild.empty() ||
      !content->gameObject()->activeInHierarchy())
    return;
  // The view corners stay put in the world while the content moves, so converting them gives the
  // visible window in cell coordinates. Content scrolled up by 300 under a view 400 high,
  // unscaled, gives a window from -300 to -700.
  for (int i = 0; i < 4; ++i) {
    Vector3 p = content->inverseTransformPoint(mViewCornersWorld[i]);
    mViewCornersLocal[i] = {p.x, p.y, 0};
  }
  const float viewTop = mViewCornersLocal[0].y, viewBottom = mViewCornersLocal[2].y;
  const float viewLeft = mViewCornersLocal[0].x, viewRight = mViewCornersLocal[1].x;

  // The live pool, in child order, under its places.
  std::vector<std::pair<int, engine::Ref<RectTransform>>> pool;
  for (auto& [index, item] : mTotalChild)
    if (item && !engine::awaitsDestruction(item.get())) pool.emplace_back(index, item);

  // Decide first, then call back: every reset runs before the shows, so a
  // cell leaving the view never blanks the item just given to a visible cell.
  struct Show {
    int cell;
    Vector3 at;
  };
  struct Reset {
    int cell;
    CacheGridItem cached;
  };
  std::vector<Show> shows;
  std::vector<Reset> resets;
  int overlapping = 0;
  const float shift = mCenterPos.y;
  for (int k = 0; k < static_cast<int>(mGrids.size()); ++k) {
    LoopCustomGridItem& cell = mGrids[k];
    if (shift > 0) cell.ShiftUp(shift);
    // The comparisons include equality, so a cell that just touches the edge counts as in view.
    bool overlaps = arrangeType == ArrangeType::Vertical
                        ? cell.Top() >= viewBottom && cell.Bottom() <= viewTop
                        : cell.Right() >= viewLeft && cell.Left() <= viewRight;
    if (overlaps) ++overlapping;
    // Cells beyond the pool's size count as not shown.
    if (overlaps && shows.size() < pool.size()) {
      shows.push_back({k, cell.center});
    } else if (auto it = mCacheDic.find(k); it != mCacheDic.end()) {
      resets.push_back({k, it->second});
      // Erasing the entry limits the reset to one call until the cell is shown again.
      mCacheDic.erase(it);
    }
  }
  // Cleared once every cell has been shifted, so the next pass does not move them again.
  mCenterPos = {};
  if (overlapping > static_cast<int>(pool.size()) && !mWarnedPool) {
    mWarnedPool = true;
    engine::Log::warning("LoopCustomGridEx: '" + gameObject()->name() + "' shows " +
                         std::to_string(overlapping) + " cells with a pool of " +
                         std::to_string(pool.size()) + " items; the rest stay hidden");
  }

  for (auto& r : resets) {
    // The copy keeps the function alive if the callback replaces it or disposes the grid; the
    // local pool list guards the items in the same way.
    auto cb = onResetItem;
    auto* item = r.cached.item.get();
    if (cb && item) cb(item->gameObject(), r.cached.index, r.cell);
  }
  for (size_t w = 0; w < shows.size(); ++w) {
    // Items go to visible cells in order, so scrolling from cells 3 to 6 on to 4 to 7 moves cell 4
    // from the second item to the first.
    int place = pool[w].first;
    auto* item = pool[w].second.get();
    if (!item) continue;  // a callback destroyed it
    item->setAnchoredPosition({shows[w].at.x, shows[w].at.y});
    item->setLocalScale({1, 1, 1});
    // An existing entry is kept, so the later reset names the item that first showed the cell,
    // even if another shows it by then.
    mCacheDic.try_emplace(shows[w].cell, CacheGridItem{place, item});
    // Runs for every shown cell on every pass, not just for new ones, so the callback must bear
    // repetition.
    if (auto cb = onInitItem) cb(item->gameObject(), place, shows[w].cell);
  }
  for (size_t w = shows.size(); w < pool.size(); ++w)
    if (auto* item = pool[w].second.get()) item->setLocalScale({0, 0, 0});
}

void LoopCustomGridEx::RectWrapContent() {
  // Scrolling reuses the stored corners, so this is the call to make after the view has moved or
  // changed size.
  ComputeViewCorners();
  WrapContent();
}

void LoopCustomGridEx::ReportScroll() {
  auto cb = onUpdateScroll;
  auto* scroll = mScroll.get();
  if (!cb || !scroll) return;
  // Without a vertical scrollbar, the scroll view's own vertical position.
  cb(scroll->verticalScrollbar ? scroll->verticalScrollbar->value()
                               : scroll->verticalNormalizedPosition());
}

void LoopCustomGridEx::Dispose() {
  Unsubscribe();
  mTotalChild.clear();
  // Cells and references remain, so a later WrapContent sets the grid up again, but the callbacks
  // must be assigned anew.
  mInited = false;
  onInitItem = nullptr;
  onResetItem = nullptr;
  onUpdateScroll = nullptr;
}

void LoopCustomGridEx::onDestroy() {
  // Has to precede the reset of mScroll, through which the listeners are removed.
  Unsubscribe();
  onInitItem = nullptr;
  onResetItem = nullptr;
  onUpdateScroll = nullptr;
  mRTrans.reset();
  mScroll.reset();
  mTotalChild.clear();
  mCacheDic.clear();
  mGrids.clear();
}
