#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "engine/core/log.h"
#include "loop_grid_fixture.h"

namespace uitest {
namespace {

using Arrange = LoopGridEx::ArrangeType;

TEST_F(LoopGridFixture, DataIndexOfAPosition) {
  grid = content->gameObject()->addComponent<LoopGridEx>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Arrange arrange;
    int constraint, cellX, cellY;
    Vector3 position;
    std::optional<int> index;
  } cases[] = {
      {Arrange::Vertical, 3, 100, 100, {250, -150, 0}, 5},
      {Arrange::Vertical, 3, 100, 100, {50, -50, 0}, 0},
      {Arrange::Vertical, 3, 100, 100, {100, -100, 0}, 0},  // a cell's far edges belong to it
      {Arrange::Vertical, 3, 100, 100, {100.5f, -100.5f, 0}, 4},
      {Arrange::Vertical, 3, 100, 100, {50, 50, 0}, -3},  // above the content
      {Arrange::Horizontal, 3, 100, 100, {250, -150, 0}, 7},
      {Arrange::Vertical, 0, 100, 100, {50, -250, 0}, 2},  // no constraint counts as 1
      {Arrange::Vertical, 1, 0, -5, {0.5f, -2.5f, 0}, 2},  // cells of 0 or less count as 1
      {Arrange::Vertical, 3, 100, 100, {50, -1e12f, 0}, std::nullopt},  // past the int range
      {Arrange::Vertical, 3, 100, 100, {nan, -50, 0}, std::nullopt},
  };
  for (auto& c : cases) {
    grid->arrangeType = c.arrange;
    grid->ConstraintCount = c.constraint;
    grid->cell_x = c.cellX;
    grid->cell_y = c.cellY;
    EXPECT_EQ(grid->IndexAt(c.position), c.index) << c.position.x << "," << c.position.y;
  }
}

TEST_F(LoopGridFixture, LayoutPassPlacesBindsAndHides) {
  struct Case {
    bool updateData;
    int binds;
  } cases[] = {{true, 4}, {false, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.updateData);
    int binds = 0;
    grid = content->gameObject()->addComponent<LoopGridEx>();  // disposes the last run's items
    grid->ConstraintCount = 2;
    grid->UpdateData = c.updateData;
    grid->onInitializeItem = [&](GameObject*, int wrap, int real) {
      EXPECT_EQ(wrap, real);
      ++binds;
    };
    for (int i = 0; i < 5; ++i) rectAt("Item", content, 0, 0, 100, 100);
    grid->setLength(4);
    grid->RePosition();
    EXPECT_EQ(binds, c.binds);
    Rect r = content->rect();
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 200);
    // The pool is the new children only; the disposed ones await destruction.
    int first = content->childCount() - 5;
    Vector3 expected[] = {{50, -50, 0}, {150, -50, 0}, {50, -150, 0}, {150, -150, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(content->child(first + i)->localPosition(), expected[i]) << i;
      EXPECT_TRUE(content->child(first + i)->gameObject()->activeSelf());
    }
    EXPECT_FALSE(content->child(first + 4)->gameObject()->activeSelf());
    destroyImmediate(grid);
    e.runFrame();
  }
}

TEST_F(LoopGridFixture, CreationRemovesTheLayoutGroupAndOldChildren) {
  content->gameObject()->addComponent<VerticalLayoutGroup>();
  for (int i = 0; i < 3; ++i) rectAt("Old", content, 0, 0, 100, 100);
  makeGrid(4, 1, 10);
  EXPECT_EQ(content->gameObject()->getComponent<LayoutGroup>(), nullptr);
  ASSERT_EQ(content->childCount(), 4);
  for (int i = 0; i < 4; ++i)  // the layout group never moved the pool
    EXPECT_EQ(content->child(i)->localPosition(), (Vector3{50, -50.0f - 100 * i, 0}));
  EXPECT_EQ(bound.size(), 4u);
  EXPECT_FALSE(grid->enabled());  // it switched itself off in its first update
}

TEST_F(LoopGridFixture, ScrollingThroughAThousandItemsKeepsEveryCellRight) {
  // Three columns, a pool of the view's three rows plus two.
  makeGrid(15, 3, 1000);
  const int length = 1000, rows = 334;
  const float bottom = rows * 100.0f - 300;
  auto check = [&](float a) {
    std::map<int, GameObject*> items;
    std::string why;
    ASSERT_TRUE(activeByIndex(items, why)) << "at " << a << ": " << why;
    for (auto& [index, go] : items) ASSERT_TRUE(index >= 0 && index < length) << index;
    // Every existing cell that overlaps the view is shown.
    int firstRow = std::max(0, static_cast<int>(std::floor(a / 100)));
    int lastRow = std::min(rows - 1, static_cast<int>(std::ceil((a + 300) / 100)) - 1);
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = 0; c < 3; ++c)
        if (r * 3 + c < length) {
          ASSERT_TRUE(items.count(r * 3 + c)) << "at " << a << ": " << r * 3 + c;
        }
  };
  float a = 0;
  for (; a < bottom + 300; a += 37) {  // down past the end
    scrollTo({0, a});
    check(a);
  }
  for (; a > -300; a -= 41) {  // and back up past the start
    scrollTo({0, a});
    check(a);
  }
}

TEST_F(LoopGridFixture, EndlessListNeverStops) {
  makeGrid(5, 1, 0);  // minIndex == maxIndex: every index is valid
  for (float a = 0; a > -1000; a -= 30) scrollTo({0, a});
  std::map<int, GameObject*> items;
  std::string why;
  ASSERT_TRUE(activeByIndex(items, why)) << why;
  EXPECT_EQ(items.size(), 5u);
  EXPECT_LT(items.begin()->first, -5);  // above the first item
}

TEST_F(LoopGridFixture, ScrollToBringsTheTargetToTheStartOfTheView) {
  struct Case {
    int pool, constraint, length, index;
    float offset;  // expected anchored y of the content
    int shown;     // a data index that must be visible afterwards
  } cases[] = {
      {5, 1, 100, 0, 0, 0},        // 0 is at or below minIndex: item 1
      {5, 1, 100, 100, 9700, 99},  // maxIndex itself is honoured (clamped to the end)
      {5, 1, 100, 101, 0, 0},      // past maxIndex: item 1
      {5, 1, 100, 40, 3900, 39},
      {5, 1, 2, 2, -100, 1},     // a short content keeps its negative offset
      {7, 3, 100, 25, 800, 24},  // a pool that is not a multiple of the columns
      {7, 3, 100, 27, 800, 26},  // ... with the target in the pool's partial line
      {6, 3, 100, 25, 800, 24},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pool << " items, C " << c.constraint << ", ScrollTo(" << c.index << ")");
    makeGrid(c.pool, c.constraint, c.length)->ScrollTo(c.index);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, c.offset);
    EXPECT_TRUE(showsInView(c.shown));
    e.runFrame();  // the move reaches the grid as a scroll event, too
    EXPECT_TRUE(showsInView(c.shown));
    clearGrid();
  }
}

TEST_F(LoopGridFixture, EveryScrollToTargetIsShownWhateverThePool) {
  struct Case {
    int pool, constraint;
  } cases[] = {{7, 3}, {8, 3}, {5, 2}, {2, 3}, {4, 1}};
  for (auto& c : cases) {
    makeGrid(c.pool + 3 * c.constraint, c.constraint, 60);
    for (int index = 1; index <= 60; ++index) {
      grid->ScrollTo(index);
      EXPECT_TRUE(showsInView(index - 1)) << c.pool + 3 * c.constraint << " items, C "
                                          << c.constraint << ", ScrollTo(" << index << ")";
    }
    clearGrid();
  }
}

TEST_F(LoopGridFixture, HorizontalGridRecyclesAlongX) {
  view->setSizeDelta({300, 200});
  makeGrid(10, 2, 100, false);  // five columns of two rows
  EXPECT_EQ(content->rect().width, 5000);
  for (float x = 0; x > -2000; x -= 45) scrollTo({x, 0});
  std::map<int, GameObject*> items;
  std::string why;
  ASSERT_TRUE(activeByIndex(items, why)) << why;
  for (int c = 20; c <= 22; ++c)  // columns 20 to 22 are in view
    for (int r = 0; r < 2; ++r) EXPECT_TRUE(items.count(c * 2 + r)) << c * 2 + r;
  grid->ScrollTo(61);
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, -3000);
  EXPECT_TRUE(showsInView(60));
}

TEST_F(LoopGridFixture, BadSettingsLaterStillCountAsOne) {
  makeGrid(6, 2, 50);
  grid->ConstraintCount = 0;
  grid->cell_x = 0;
  grid->cell_y = -3;
  grid->RePosition();
  scrollTo({0, 2.5f});
  grid->ScrollTo(4);
  grid->ForceUpdateData();
  std::map<int, GameObject*> items;
  std::string why;
  EXPECT_TRUE(activeByIndex(items, why)) << why;
  EXPECT_EQ(content->rect().height, 50);  // 50 rows of one unit
}

// Cell sizes and counts as large as an int holds: the content's size and every item's place
// are the products they stand for, never a wrapped int.
TEST_F(LoopGridFixture, CellsAndCountsAtTheIntLimitPlaceItemsInOrder) {
  const int most = std::numeric_limits<int>::max();
  struct Case {
    bool vertical;
    int constraint, cellX, cellY;
  } cases[] = {
      {true, most, most, most}, {false, most, most, most}, {true, most, most, 1},
      {false, most, 1, most},   {true, 2, most, most},     {false, 2, most, most},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vertical ? "vertical " : "horizontal ") +
                 std::to_string(c.constraint) + " of " + std::to_string(c.cellX) + " x " +
                 std::to_string(c.cellY));
    makeGrid(4, c.constraint, most, c.vertical);
    grid->cell_x = c.cellX;
    grid->cell_y = c.cellY;
    // Along the constraint first, then across lines, as the pool's places run.
    auto inOrder = [&](const char* when) {
      const double across = double(c.constraint) * (c.vertical ? c.cellX : c.cellY);
      const double lines = std::ceil(double(most) / c.constraint);
      const double along = lines * (c.vertical ? c.cellY : c.cellX);
      EXPECT_NEAR(content->rect().width / (c.vertical ? across : along), 1.0, 1e-6) << when;
      EXPECT_NEAR(content->rect().height / (c.vertical ? along : across), 1.0, 1e-6) << when;
      for (int i = 1; i < 4; ++i) {
        Vector3 before = content->child(i - 1)->localPosition();
        Vector3 at = content->child(i)->localPosition();
        const bool sameLine = i % std::min(c.constraint, 4) != 0;
        // In a vertical grid a line runs right, the next line lies below; a horizontal grid's
        // line runs down and the next lies to the right.
        if (c.vertical == sameLine)
          EXPECT_GT(at.x, before.x) << when << " item " << i;
        else
          EXPECT_LT(at.y, before.y) << when << " item " << i;
      }
      std::map<int, GameObject*> items;
      std::string why;
      EXPECT_TRUE(activeByIndex(items, why)) << when << ": " << why;
    };
    grid->RePosition();
    inOrder("laid out");
    grid->ScrollTo(most);
    grid->ScrollTo(3);
    inOrder("scrolled");
    clearGrid();
  }
}

TEST_F(LoopGridFixture, NegativeLengthSizesTheContentAsEmpty) {
  makeGrid(4, 1, 10);
  grid->setLength(-7);
  grid->ResetPosition();
  EXPECT_EQ(content->rect().height, 0);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(content->child(i)->gameObject()->activeSelf());
}

TEST_F(LoopGridFixture, CallbacksMayDestroyItemsChangeTheLengthOrReplaceThemselves) {
  makeGrid(6, 1, 100);
  int calls = 0;
  grid->onInitializeItem = [&](GameObject* go, int wrap, int) {
    ++calls;
    if (wrap == 1) destroyImmediate(content->child(content->childCount() - 1)->gameObject());
    if (wrap == 2) grid->setLength(4);
    if (wrap == 3) grid->onInitializeItem = nullptr;  // drops itself mid-pass
    (void)go;
  };
  grid->ForceUpdateData();
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(content->childCount(), 5);
  EXPECT_FALSE(content->child(4)->gameObject()->activeSelf());  // index 4 is past the new length
  for (float a = 0; a < 600; a += 30) scrollTo({0, a});         // the destroyed item is skipped
  grid->ScrollTo(3);
}

TEST_F(LoopGridFixture, OffsetReportsTheScrolledCells) {
  makeGrid(5, 1, 100);
  std::vector<int> reports;
  grid->updateOffset = true;
  grid->onUpdateIndex = [&](int cells) { reports.push_back(cells); };
  scrollTo({0, 250});
  scrollTo({0, 300});
  EXPECT_EQ(reports, (std::vector<int>{3, 3}));
}

TEST_F(LoopGridFixture, DestroyingTheGridLeavesOtherListenersOfTheScrollView) {
  makeGrid(4, 1, 10);
  int others = 0;
  scroll->onValueChanged.addListener([&](Vector2) { ++others; });
  destroy(grid);
  e.runFrame();
  EXPECT_EQ(scroll->onValueChanged.listenerCount(), 1u);
  scrollTo({0, 100});
  EXPECT_EQ(others, 1);
}

TEST_F(LoopGridFixture, WithoutAScrollViewTheGridIsInert) {
  LogCapture log;
  auto* lone = rectAt("Lone", root(), 0, 0, 100, 100);
  rectAt("Child", lone, 0, 0, 10, 10);
  auto* g = lone->gameObject()->addComponent<LoopGridEx>();
  g->RePosition();
  g->ScrollTo(3);
  g->WrapContent();
  e.runFrame();
  EXPECT_EQ(lone->childCount(), 1);  // nothing disposed
  EXPECT_TRUE(log.contains("not inside a scroll view"));
}

TEST_F(LoopGridFixture, RecycledItemsOutsideTheViewTakeNoTouches) {
  makeGrid(5, 1, 100);  // rows 3 and 4 are parked below the 300-high view
  auto* parked = static_cast<RectTransform*>(content->child(4));
  parked->gameObject()->addComponent<Image>();
  Vector2 p = rect_util::screenCenter(parked);
  EXPECT_EQ(events().topMost(p), nullptr);
}

}  // namespace
}  // namespace uitest
