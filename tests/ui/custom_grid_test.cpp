/*
 * Checks a scrolling list that shows cells of differing sizes through a small pool of reused
 * items. Tests add cells, whose positions are kept in mGrids, then call WrapContent, which sets
 * the grid up on first use and binds pool items to the cells that overlap the view. From then on,
 * moving the content and running a frame reaches the grid through the scroll view's change event.
 * The fixture records the bind and reset callbacks in one list, so the tests can check their order
 * as well as the outcome.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "ui/LoopCustomGridEx.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

using Arrange = LoopCustomGridEx::ArrangeType;

// A 300 x 300 scroll view at the screen centre; its content's top-left corner
// sits on the view's, so the view spans content y 0 to -300 (x 0 to 300).
class CustomGridTest : public UiFixture {
 protected:
  CustomGridTest() {
    view = rectAt("Scroll", root(), 0, 0, 300, 300);
    scroll = view->gameObject()->addComponent<ScrollRect>();
    scroll->horizontal = false;
    content = rectAt("Content", view, 0, 0, 300, 3000);
    // With anchor and pivot both at the top left, an anchored y of 130 means the content has moved
    // up by 130, so the view covers content y -130 to -430.
    content->setAnchors({0, 1}, {0, 1});
    content->setPivot({0, 1});
    content->setAnchoredPosition({0, 0});
    scroll->content = content;
    grid = view->gameObject()->addComponent<LoopCustomGridEx>();
    grid->mRTrans = content;
    grid->arrangeType = Arrange::Vertical;
  }
  // Call this before the first WrapContent, which takes the items over. They are anchored at the
  // top left like the cells, so an item's anchored position can be compared with a cell's top. In
  // the callbacks w is the item's place in the pool and k the cell's index in mGrids: "init 0 1"
  // means that item 0 now shows cell 1.
  void pool(int n) {
    for (int i = 0; i < n; ++i) {
      auto* item = rectAt("Item" + std::to_string(i), content, 0, 0, 300, 100);
      item->setAnchors({0, 1}, {0, 1});
      item->setPivot({0, 1});
    }
    grid->onInitItem = [this](GameObject* go, int w, int k) {
      calls.push_back("init " + std::to_string(w) + " " + std::to_string(k));
      last[go] = k;
    };
    grid->onResetItem = [this](GameObject* go, int w, int k) {
      calls.push_back("reset " + std::to_string(w) + " " + std::to_string(k));
      last[go] = -1;
    };
  }
  // The frame is needed because the grid hears of the move from the scroll view, not from the
  // content.
  void scrollTo(float y) {
    content->setAnchoredPosition({0, y});
    e.runFrame();
  }
  // A hidden pool item stays active and is scaled to 0, so the scale tells whether it is shown.
  float scaleOf(int child) { return content->child(child)->localScale().x; }
  std::vector<float> tops() {
    std::vector<float> out;
    for (auto& c : grid->mGrids) out.push_back(c.Top());
    return out;
  }

  RectTransform* view;
  ScrollRect* scroll;
  RectTransform* content;
  LoopCustomGridEx* grid;
  std::vector<std::string> calls;
  std::map<GameObject*, int> last;  // the cell each item was last bound to; -1 after a reset
};

// A forward cell starts one gap past the end of the last cell: after an 80 high cell with a gap of
// 10, the next top is 0 - 80 - 10 = -90. A backward cell ends one gap before the first: 0 + 50 +
// 10 = 60. In an empty list the backward cell differs by direction: a vertical one lands at 80
// without the gap, a horizontal one at -80 - 10 = -90 with it.
TEST_F(CustomGridTest, AddingAtEitherEnd) {
  struct Add {
    float size;
    bool forward;
  };
  struct Case {
    Arrange arrange;
    int dx, dy;
    std::vector<Add> adds;
    std::vector<Vector2> corners;  // top-left of each cell, in list order
  } cases[] = {
      {Arrange::Vertical, 5, 10, {{80, true}, {50, true}}, {{5, 0}, {5, -90}}},
      {Arrange::Vertical, 5, 10, {{80, false}}, {{5, 80}}},
      {Arrange::Vertical, 0, 10, {{80, true}, {50, false}}, {{0, 60}, {0, 0}}},
      {Arrange::Horizontal, 10, 3, {{80, true}, {50, true}}, {{0, 3}, {90, 3}}},
      {Arrange::Horizontal, 10, 3, {{80, false}}, {{-90, 3}}},
      {Arrange::Horizontal, 10, 3, {{80, true}, {50, false}}, {{-60, 3}, {0, 3}}},
      // The most negative gap: the first cell before the start lies that far to the right.
      {Arrange::Horizontal, INT32_MIN, 3, {{80, false}}, {{2147483648.0f - 80, 3}}},
  };
  for (auto& c : cases) {
    // Cells are placed relative to those already in the list, so each case must start from an
    // empty one.
    grid->mGrids.clear();
    grid->arrangeType = c.arrange;
    grid->delta_x = c.dx;
    grid->delta_y = c.dy;
    for (auto& a : c.adds) grid->AddLoopCustomGridItem({a.size, a.size, 0}, a.forward);
    ASSERT_EQ(grid->mGrids.size(), c.corners.size());
    for (size_t i = 0; i < c.corners.size(); ++i) {
      auto& cell = grid->mGrids[i];
      EXPECT_EQ(cell.center, (Vector3{c.corners[i].x, c.corners[i].y, 0})) << i;
      EXPECT_EQ(cell.type, c.arrange);
    }
  }
  grid->mGrids.clear();
  // The last case left the extreme gap in delta_x. The horizontal arrangement and the delta_y of 3
  // also carry over from it and are what this case needs.
  grid->delta_x = 10;
  for (auto& a : cases[5].adds) grid->AddLoopCustomGridItem({a.size, a.size, 0}, a.forward);
  auto& cell = grid->mGrids[0];  // 50 x 50 at (-60, 3)
  // The corners run top left, top right, bottom left, bottom right, with y falling downwards: 3 -
  // 50 = -47.
  EXPECT_EQ(cell.board[0], (Vector3{-60, 3, 0}));
  EXPECT_EQ(cell.board[1], (Vector3{-10, 3, 0}));
  EXPECT_EQ(cell.board[2], (Vector3{-60, -47, 0}));
  EXPECT_EQ(cell.board[3], (Vector3{-10, -47, 0}));
}

// The tops start at 0, -90 and -150. Removing the first cell leaves a pending shift of 80 + 10 =
// 90 in CenterPos, which the next WrapContent adds to the remaining tops, giving 0 and -60, and
// then clears. The second pass proves that the shift is not applied again.
TEST_F(CustomGridTest, RemovingTheFirstCellShiftsTheRestUpOnce) {
  pool(4);
  grid->delta_y = 10;
  grid->AddLoopCustomGridItem({300, 80, 0}, true);
  grid->AddLoopCustomGridItem({300, 50, 0}, true);
  grid->AddLoopCustomGridItem({300, 40, 0}, true);
  grid->RemoveLoopCustomGridAtFirst();
  EXPECT_EQ(grid->CenterPos().y, 90);
  grid->WrapContent();
  EXPECT_EQ(tops(), (std::vector<float>{0, -60}));
  EXPECT_EQ(grid->mGrids[0].board[3].y, -50);
  EXPECT_EQ(grid->CenterPos(), (Vector3{0, 0, 0}));
  grid->WrapContent();
  EXPECT_EQ(tops(), (std::vector<float>{0, -60}));
}

TEST_F(CustomGridTest, TouchingEdgesCountAsOverlap) {
  pool(4);
  grid->AddLoopCustomGridItem({300, 300, 0}, true);  // exactly the view
  grid->AddLoopCustomGridItem({300, 100, 0}, true);  // top on the view's bottom edge
  grid->AddLoopCustomGridItem({300, 50, 0}, false);  // bottom on the view's top edge
  grid->AddLoopCustomGridItem({300, 10, 0}, false);  // above it
  grid->AddLoopCustomGridItem({300, 10, 0}, true);   // below it
  grid->WrapContent();
  // Backward cells go to the front of the list, so its order is the 10 above, the 50, the 300, the
  // 100 and the 10 below. The middle three, cells 1 to 3, touch the view and take items 0 to 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"init 0 1", "init 1 2", "init 2 3"}));
  EXPECT_EQ(scaleOf(3), 0);
}

// An item can leave one cell and take another in the same pass. If its reset came after the new
// bind, it would blank a cell in view. Steps of 70 and 90 do not divide the cell height, so the
// edges fall at varying places inside cells.
TEST_F(CustomGridTest, ResetsRunBeforeShowsSoNoVisibleItemGoesBlank) {
  pool(5);  // up to five cells of 100 touch a view of 300
  for (int i = 0; i < 30; ++i) grid->AddLoopCustomGridItem({300, 100, 0}, true);
  grid->WrapContent();
  e.runFrame();
  auto check = [&](float y) {
    for (int i = 0; i < content->childCount(); ++i) {
      auto* item = static_cast<RectTransform*>(content->child(i));
      if (item->localScale().x == 0) continue;
      // Cell i has its top at -100 * i, so the item's own position gives the cell it should be
      // showing.
      int under = static_cast<int>(-item->anchoredPosition().y / 100);
      ASSERT_EQ(last[item->gameObject()], under)
          << "at " << y << ", " << item->gameObject()->name();
    }
  };
  for (float y = 0; y < 2700; y += 70) {
    calls.clear();
    scrollTo(y);
    check(y);
    bool sawInit = false;
    for (auto& c : calls) {
      if (c.rfind("init", 0) == 0) sawInit = true;
      ASSERT_FALSE(sawInit && c.rfind("reset", 0) == 0) << "a reset after a show at " << y;
    }
  }
  for (float y = 2700; y > -100; y -= 90) {
    scrollTo(y);
    check(y);
  }
}

TEST_F(CustomGridTest, AnEmptyListOrInactiveContentDoesNothing) {
  pool(2);
  grid->WrapContent();  // sets up: the pool is scaled to zero
  // The scale of 1 serves as a marker: a pass that did any work on the pool would change it.
  content->child(0)->setLocalScale({1, 1, 1});
  grid->WrapContent();  // no cells
  EXPECT_EQ(scaleOf(0), 1);
  grid->AddLoopCustomGridItem({300, 100, 0}, true);
  content->gameObject()->setActive(false);
  grid->RemoveLoopCustomGridAtFirst();
  grid->AddLoopCustomGridItem({300, 100, 0}, true);
  grid->WrapContent();
  EXPECT_EQ(scaleOf(0), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(grid->CenterPos().y, 100);  // the shift waits for a pass that runs
}

// Cells of 50 put seven in touch with the view, the seventh by its top edge at -300, against a
// pool of three. The first three get the items on both passes, while the warning comes on the
// first pass alone.
TEST_F(CustomGridTest, MoreOverlappingCellsThanItemsWarnsOnceAndShowsThePool) {
  LogCapture log;
  pool(3);
  for (int i = 0; i < 8; ++i) grid->AddLoopCustomGridItem({300, 50, 0}, true);
  grid->WrapContent();
  grid->WrapContent();
  EXPECT_EQ(calls, (std::vector<std::string>{"init 0 0", "init 1 1", "init 2 2", "init 0 0",
                                             "init 1 1", "init 2 2"}));
  size_t warnings = 0;
  for (auto& l : log.lines()) warnings += l.level == LogLevel::Warning;
  EXPECT_EQ(warnings, 1u);
}

// Tops lie at 0, -110, -220 and -330. At 130 the view covers -130 to -430 and misses cell 0, which
// ends at -100; at 40 it covers -40 to -340 and touches all four. Cell 3 then has no item left and
// must be reset before item 2 is bound to cell 2.
TEST_F(CustomGridTest, AShownCellPushedPastThePoolIsReset) {
  pool(3);
  grid->delta_y = 10;
  for (int i = 0; i < 6; ++i) grid->AddLoopCustomGridItem({300, 100, 0}, true);  // 110 apart
  grid->WrapContent();
  e.runFrame();
  scrollTo(130);  // cells 1 to 3 in view: cell 3 is shown by item 2
  calls.clear();
  scrollTo(40);  // cells 0 to 3 overlap, the pool holds three: cell 3 counts as not shown
  EXPECT_EQ(calls, (std::vector<std::string>{"reset 2 3", "init 0 0", "init 1 1", "init 2 2"}));
}

TEST_F(CustomGridTest, ScrollReportWithAndWithoutAVerticalScrollbar) {
  pool(2);
  for (int i = 0; i < 30; ++i) grid->AddLoopCustomGridItem({300, 100, 0}, true);
  std::vector<float> reports;
  grid->onUpdateScroll = [&](float v) { reports.push_back(v); };
  grid->WrapContent();
  e.runFrame();
  // The scroll range is 3000 - 300 = 2700, so 1350 reports 0.5. The setup and the first frame add
  // no report of their own.
  scrollTo(1350);  // halfway down the 3000-high content
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0], 0.5f, 1e-4);
  auto* bar =
      GameObject::createWithTransform<RectTransform>("Bar", view)->addComponent<Scrollbar>();
  scroll->verticalScrollbar = bar;
  scrollTo(2700);
  ASSERT_EQ(reports.size(), 2u);
  // With a vertical scrollbar attached, the report equals the bar's value, which is 0 at the
  // bottom.
  EXPECT_EQ(reports[1], bar->value());
  EXPECT_NEAR(reports[1], 0, 1e-4);
}

// Setup adds two listeners next to the test's own, making three. Dispose takes back just those two
// and clears mInited, so the next WrapContent subscribes afresh instead of doubling them.
TEST_F(CustomGridTest, DisposeAndDestructionRemoveOnlyTheGridsListeners) {
  pool(2);
  scroll->onValueChanged.addListener([](Vector2) {});
  grid->AddLoopCustomGridItem({300, 100, 0}, true);
  grid->WrapContent();
  EXPECT_EQ(scroll->onValueChanged.listenerCount(), 3u);
  grid->Dispose();
  EXPECT_EQ(scroll->onValueChanged.listenerCount(), 1u);
  EXPECT_FALSE(grid->mInited);
  grid->WrapContent();  // sets up again
  EXPECT_TRUE(grid->mInited);
  EXPECT_EQ(scroll->onValueChanged.listenerCount(), 3u);
  destroy(grid);
  e.runFrame();
  EXPECT_EQ(scroll->onValueChanged.listenerCount(), 1u);
}

TEST_F(CustomGridTest, ClearingHidesThePoolAndForgetsTheCells) {
  pool(3);
  for (int i = 0; i < 5; ++i) grid->AddLoopCustomGridItem({300, 100, 0}, true);
  grid->WrapContent();
  // Moves the content off its start, so that the return to the origin below can be seen.
  content->setAnchoredPosition({0, 120});
  grid->ClearLoopCustomGridItem();
  EXPECT_TRUE(grid->mGrids.empty());
  EXPECT_TRUE(grid->mCacheDic.empty());
  EXPECT_EQ(content->anchoredPosition(), (Vector2{0, 0}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scaleOf(i), 0);
}

TEST_F(CustomGridTest, WithoutAScrollViewTheGridIsInert) {
  LogCapture log;
  auto* lone = rectAt("Lone", root(), 0, 0, 100, 100);
  auto* g = lone->gameObject()->addComponent<LoopCustomGridEx>();
  g->AddLoopCustomGridItem({10, 10, 0}, true);
  g->WrapContent();
  // Setup fails again here because mInited stays false, yet the message must not be repeated.
  g->WrapContent();
  EXPECT_EQ(log.count("LoopCustomGridEx: 'Lone' has no scroll view; the grid does nothing"), 1u);
  EXPECT_FALSE(g->mInited);
}

}  // namespace
}  // namespace uitest
