/*
 * Lets a small pool of child items stand in for a long list by moving them along the scroll axis.
 * awake attaches to the scroll view and clears old children; RePosition later collects the pool,
 * and LayoutPass sizes the content and sets the span that WrapContent measures against. Scroll
 * changes run WrapContent, which moves distant items and derives their data index from the new
 * position through IndexAt, so position is the only record of what an item shows. Callbacks can
 * change the pool midway, so the loops fetch items through Live.
 */
#include "ui/LoopGridEx.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

using engine::Transform;
using engine::Vector3;
using engine::ui::RectTransform;

void LoopGridEx::awake() {
  mTrans = transform();
  mRTrans = dynamic_cast<RectTransform*>(transform());
  mScroll = gameObject()->getComponentInParent<engine::ui::ScrollRect>();
  if (!mScroll) {
    engine::Log::error("LoopGridEx: '" + gameObject()->name() +
                       "' is not inside a scroll view; the grid does nothing");
    // mScroll stays empty here, and the public entry points that need it return early on that.
    return;
  }
  // The grid places the items itself. Disabled at once so that its late-phase
  // layout never runs before the destruction at the end of the frame.
  if (auto* layout = getComponent<engine::ui::LayoutGroup>()) {
    layout->setEnabled(false);
    engine::destroy(layout);
  }
  // Only children present now are destroyed, so items created under the content afterwards can
  // form the pool.
  Dispose();
  mListener = mScroll->onValueChanged.addListener([this](engine::Vector2) { WrapContent(); });
}

void LoopGridEx::update() {
  // Nothing to do per frame: the scroll view's movements drive the grid.
  setEnabled(false);
}

void LoopGridEx::onDestroy() {
  // Only our own listener: the scroll view's other subscribers stay.
  if (auto* scroll = mScroll.get()) scroll->onValueChanged.removeListener(mListener);
  mChild.clear();
  onInitializeItem = nullptr;
  onUpdateIndex = nullptr;
}

// Runs its body once: the view's reference point and the content's start position are captured on
// the first call and reused by later layouts.
void LoopGridEx::Init() {
  if (_inited) return;
  if (ConstraintCount <= 0) ConstraintCount = 1;
  if (maxIndex < minIndex) minIndex = maxIndex;
  mHorizontal = mScroll->horizontal;
  Vector3 origin = mScroll->transform()->position();
  mViewOrigin = {origin.x, origin.y, 0};
  if (auto* rt = mRTrans.get()) {
    // Pivot and anchors go to the top-left corner because IndexAt and LayoutPass count cells from
    // there, with rows along negative y.
    rt->setPivot({0, 1});
    rt->setAnchors({0, 1}, {0, 1});
  }
  Vector3 lp = mTrans->localPosition();
  startPos = {lp.x, lp.y};
  _inited = true;
}

// Items are placed by their centres, so rounding up and subtracting one gives the cell. With 100 x
// 100 cells and 3 columns, (150, -250) is column 1, row 2, index 7. A position exactly on a cell's
// far edge still belongs to that cell.
std::optional<int> LoopGridEx::IndexAt(Vector3 p) const {
  double c = std::ceil(static_cast<double>(p.x) / CellX()) - 1;
  double r = std::ceil(-static_cast<double>(p.y) / CellY()) - 1;
  double index = Vertical() ? r * C() + c : c * C() + r;
  // The test is written as a negated range check because NaN fails both comparisons; casting such
  // a value to int would be undefined.
  if (!(index >= std::numeric_limits<int>::min() && index <= std::numeric_limits<int>::max()))
    return std::nullopt;  // NaN, infinite or beyond the int range: no item there
  return static_cast<int>(index);
}

bool LoopGridEx::IsValid(std::optional<int> index) const {
  if (!index) return false;
  return minIndex == maxIndex || (minIndex <= *index && *index < maxIndex);
}

// Returns null for a place outside the pool as well, so a loop survives a callback that shrinks
// it.
Transform* LoopGridEx::Live(size_t i) const {
  if (i >= mChild.size()) return nullptr;
  Transform* t = mChild[i].get();
  return t && !engine::awaitsDestruction(t) ? t : nullptr;
}

// Calls a copy of the callback, so the handler may replace or clear onInitializeItem while it
// runs.
void LoopGridEx::Bind(Transform* item, int wrapIndex, int realIndex) {
  if (auto cb = onInitializeItem) cb(item->gameObject(), wrapIndex, realIndex);
}

void LoopGridEx::Activate(Transform* item, bool on) {
  if (item->gameObject()->activeSelf() != on) item->gameObject()->setActive(on);
}

void LoopGridEx::RePosition() {
  if (!mScroll || !mTrans) return;
  mChild.clear();
  Init();
  mTrans->setLocalPosition({startPos.x, startPos.y, 0});
  for (int i = 0; i < mTrans->childCount(); ++i) {
    Transform* child = mTrans->child(i);
    // Destruction takes effect at the end of the frame, so children doomed by Dispose are still
    // listed here and must not join the pool.
    if (!engine::awaitsDestruction(child)) mChild.emplace_back(child);
  }
  LayoutPass();
}

// Keeps the pool already collected; children added since the last RePosition are not picked up.
void LoopGridEx::ResetPosition() {
  if (!mScroll || !mTrans) return;
  Init();
  mTrans->setLocalPosition({startPos.x, startPos.y, mTrans->localPosition().z});
  LayoutPass();
}

void LoopGridEx::LayoutPass() {
  const int64_t n = static_cast<int64_t>(mChild.size());
  const int64_t c = C();
  const int64_t lines = (n + c - 1) / c;
  // Half the pool's span along the list: 10 items in 3 columns make 4 lines, so with 100-unit
  // cells extents is 200 and a recycling jump is 400.
  extents = static_cast<float>((Vertical() ? CellY() : CellX()) * lines) / 2.0f;
  if (auto* rt = mRTrans.get()) {
    // A negative length sizes the content as empty.
    float k = std::max(0.0f, std::ceil(static_cast<float>(maxIndex) / static_cast<float>(c)));
    float w = Vertical() ? static_cast<float>(c * CellX()) : k * static_cast<float>(CellX());
    float h = Vertical() ? k * static_cast<float>(CellY()) : static_cast<float>(c * CellY());
    rt->setSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, w);
    rt->setSizeWithCurrentAnchors(RectTransform::Axis::Vertical, h);
  }
  for (int i = 0; i < static_cast<int>(mChild.size()); ++i) {
    Transform* item = Live(i);
    if (!item) continue;
    const int64_t col = Vertical() ? i % c : i / c;
    const int64_t row = Vertical() ? i / c : i % c;
    if (!bfixed) {
      float anchoredY = mRTrans ? mRTrans->anchoredPosition().y : 0;
      item->setLocalPosition(
          {static_cast<float>(CellX()) / 2.0f + static_cast<float>(col * CellX()),
           -static_cast<float>(CellY()) / 2.0f - static_cast<float>(row * CellY()) - anchoredY, 0});
    }
    if (IsValid(i)) {
      Activate(item, true);
      // In the starting layout the place in the pool and the data index are the same number. Live
      // is asked again because activation may have removed the item.
      if (UpdateData && Live(i)) Bind(item, i, i);
    } else {
      Activate(item, false);
    }
  }
}

void LoopGridEx::WrapContent() {
  if (!mScroll || !mTrans) return;
  // The fixed world point is converted to content space, so the reference moves through the list
  // as the content scrolls.
  Vector3 ref = mTrans->inverseTransformPoint(mViewOrigin);
  const float r = mHorizontal ? ref.x : ref.y;
  UpdateOffset();
  for (size_t i = 0; i < mChild.size(); ++i) {
    Transform* item = Live(i);
    if (!item) continue;
    Vector3 pos = item->localPosition();
    // With 6 lines of 100 units, extents is 300. Scrolled by 400, the reference is at -400; an
    // item at -50 is 350 above it, so it moves by -600 to -650, which is row 6.
    float d = (mHorizontal ? pos.x : pos.y) - r;
    float shift;
    if (d < -extents)
      shift = 2 * extents;
    else if (d > extents)
      shift = -2 * extents;
    else
      continue;
    Vector3 candidate = pos;
    (mHorizontal ? candidate.x : candidate.y) += shift;
    candidate.z = 0;
    std::optional<int> index = IndexAt(candidate);
    if (!IsValid(index)) continue;  // past an end: stays where it is
    // Activation comes first, for an item hidden earlier that now gets a valid index, and the item
    // is checked again before it is moved.
    Activate(item, true);
    if (!Live(i)) continue;
    item->setLocalPosition(candidate);
    if (UpdateData) Bind(item, static_cast<int>(i), *index);
  }
}

void LoopGridEx::RectWrapContent() {
  if (!mScroll || !mTrans) return;
  Init();
  WrapContent();
}

void LoopGridEx::ScrollTo(int index) {
  // An empty pool has zero lines, and the block calculation below divides by the line count.
  if (mChild.empty() || !mRTrans) return;
  // Numbers count from 1, so with bounds 0 and 20 the accepted ones are 1 to 20; others fall back
  // to 1.
  if (index <= minIndex || index > maxIndex) index = 1;
  const int n = static_cast<int>(mChild.size());
  const int64_t c = C();
  const int64_t lines = (n + c - 1) / c;
  engine::Rect view{};
  if (auto* parent = dynamic_cast<RectTransform*>(mTrans->parent())) view = parent->rect();
  const int64_t target =
      static_cast<int64_t>(std::ceil(static_cast<double>(index) / static_cast<double>(c))) - 1;
  // The pool goes over the pool-sized block of lines that holds the target's
  // line. When the pool's last line is partial and lacks the target's column,
  // the pool starts at the target's line instead, so the target is always shown.
  int64_t start =
      static_cast<int64_t>(std::floor(static_cast<double>(target) / static_cast<double>(lines))) *
      lines;
  // The remainder is below zero when minIndex is negative.
  const int64_t column = ((index - int64_t(1)) % c + c) % c;
  if ((target - start) * c + column >= n) start = target;
  const bool vertical = Vertical();
  const float cell = static_cast<float>(vertical ? CellY() : CellX());
  float offset = static_cast<float>(target) * cell;
  const engine::Rect content = mRTrans->rect();
  const float room = vertical ? content.height - view.height : content.width - view.width;
  // Stops the jump at the content's end: with a content of 3400 and a view of 500, an offset of
  // 3300 becomes 2900.
  if (offset > room) offset = room;  // a content shorter than the view keeps a negative offset
  for (int i = 0; i < n; ++i) {
    Transform* item = Live(i);
    if (!item) continue;
    const float along = static_cast<float>(start + i / c) * cell;
    const float cellX = static_cast<float>(CellX()), cellY = static_cast<float>(CellY());
    const float across = static_cast<float>((vertical ? CellX() : CellY()) * (i % c));
    if (vertical)
      item->setLocalPosition({cellX / 2.0f + across, -cellY / 2.0f - along, 0});
    else
      item->setLocalPosition({cellX / 2.0f + along, -cellY / 2.0f - across, 0});
  }
  // Scrolling forward moves the content up for a vertical list and left for a horizontal one,
  // hence the opposite signs.
  mRTrans->setAnchoredPosition(vertical ? engine::Vector2{0, offset} : engine::Vector2{-offset, 0});
  // Binding is off while WrapContent moves items to their final places; ForceUpdateData then binds
  // them there. UpdateData is true afterwards, whatever it was before.
  UpdateData = false;
  WrapContent();
  UpdateData = true;
  ForceUpdateData();
}

// Binds regardless of UpdateData and moves nothing, so it also suits data that changed in place.
void LoopGridEx::ForceUpdateData() {
  for (size_t i = 0; i < mChild.size(); ++i) {
    Transform* item = Live(i);
    if (!item) continue;
    std::optional<int> index = IndexAt(item->localPosition());
    if (IsValid(index)) {
      Activate(item, true);
      if (Live(i)) Bind(item, static_cast<int>(i), *index);
    } else {
      Activate(item, false);
    }
  }
}

void LoopGridEx::UpdateOffset() {
  if (!updateOffset || !mRTrans) return;
  auto cb = onUpdateIndex;
  if (!cb) return;
  engine::Vector2 a = mRTrans->anchoredPosition();
  // A partly scrolled cell counts as whole: an offset of 250 over 100-unit cells reports 3.
  double cells =
      mHorizontal ? std::ceil(std::fabs(a.x) / CellX()) : std::ceil(std::fabs(a.y) / CellY());
  // The negated comparison also catches NaN and infinity, so the cast below stays in range.
  if (!(cells < std::numeric_limits<int>::max())) cells = std::numeric_limits<int>::max();
  cb(static_cast<int>(cells));
}

// mChild keeps its entries; Live filters out the doomed items until the next RePosition rebuilds
// the pool.
void LoopGridEx::Dispose() {
  if (!mTrans) return;
  for (int i = mTrans->childCount() - 1; i >= 0; --i)
    engine::destroy(mTrans->child(i)->gameObject());
}
