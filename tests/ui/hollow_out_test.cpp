/*
 * Checks components that decide where taps land: an overlay with a hole over a target, an undrawn
 * graphic that blocks taps, and a clip that limits hits to a view. UpdateTargetBounds sets the
 * overlay's drawn hole, read through built(), and its touch hole, probed with topMost and click;
 * Dispose removes both.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui/HollowOutImage.h"
#include "ui/UINoDrawingRayCast.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

// A 400 x 300 overlay at the screen centre over a 100 x 50 button at (50, 20).
class HollowOutTest : public UiFixture {
 protected:
  // The overlay is created after the button under the same parent, so it lies on top and the
  // button gets only the taps the overlay lets through.
  HollowOutTest() {
    button = graphicAt<Image>("Button", root(), 50, 20, 100, 50);
    button->gameObject()->addComponent<Button>()->onClick.addListener([this] { ++clicks; });
    overlay = graphicAt<HollowOutImage>("Overlay", root(), 0, 0, 400, 300);
    overlay->setColor({0, 0, 0, 0.5f});
  }
  std::vector<Vector3> built() {
    overlay->rebuild();
    return overlay->mesh().vertices;
  }

  Image* button;
  HollowOutImage* overlay;
  int clicks = 0;
};

// The bounds are the button's rectangle in the overlay's space: x is 50 ± 50 and y is 20 ± 25.
TEST_F(HollowOutTest, FrameOfEightTrianglesAroundTheTarget) {
  overlay->UpdateTargetBounds(button->transform());
  EXPECT_EQ(overlay->_targetBoundsMin, (Vector3{0, -5, 0}));
  EXPECT_EQ(overlay->_targetBoundsMax, (Vector3{100, 45, 0}));
  EXPECT_TRUE(overlay->verticesDirty());  // the drawn hole follows the touch hole
  // Vertices 0 to 3 are the outer corners, clockwise from the top left; 4 to 7 are the hole's
  // corners in the same order.
  EXPECT_EQ(built(), (std::vector<Vector3>{{-200, 150, 0},
                                           {200, 150, 0},
                                           {200, -150, 0},
                                           {-200, -150, 0},
                                           {0, 45, 0},
                                           {100, 45, 0},
                                           {100, -5, 0},
                                           {0, -5, 0}}));
  // Two triangles fill each side of the frame, 4 0 1 and 4 1 5 for the top. None spans the hole's
  // own four corners, so it stays open.
  EXPECT_EQ(overlay->mesh().triangles, (std::vector<int>{4, 0, 1, 4, 1, 5, 5, 1, 2, 5, 2, 6,
                                                         6, 2, 3, 6, 3, 7, 7, 3, 0, 7, 0, 4}));
  for (auto& c : overlay->mesh().colors) EXPECT_EQ(c, (Color32{0, 0, 0, 128}));
  for (auto& uv : overlay->mesh().uv0) EXPECT_EQ(uv, (Vector2{0, 0}));
}

TEST_F(HollowOutTest, AnOffCentrePivotMovesTheOuterCorners) {
  auto* rt = overlay->rectTransform();
  rt->setPivot({0, 1});  // top-left: the frame runs right and down from the origin
  overlay->UpdateTargetBounds(button->transform());
  auto v = built();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], (Vector3{0, 0, 0}));
  EXPECT_EQ(v[2], (Vector3{400, -300, 0}));
}

// The vertex count tells the shapes apart: 4 for the plain quad, 8 for the frame. All-zero bounds
// mean no hole, and a null target keeps the old bounds.
TEST_F(HollowOutTest, WithoutAHoleItIsAPlainImage) {
  EXPECT_EQ(built().size(), 4u);  // before any target
  // A zero-size target at the pivot gives zero bounds: still the plain quad.
  auto* dot = rectAt("Dot", root(), 0, 0, 0, 0);
  overlay->UpdateTargetBounds(dot);
  EXPECT_EQ(built().size(), 4u);
  overlay->UpdateTargetBounds(button->transform());
  EXPECT_EQ(built().size(), 8u);
  overlay->UpdateTargetBounds(nullptr);  // no target: the hole stays
  EXPECT_EQ(built().size(), 8u);
  overlay->Dispose();
  EXPECT_TRUE(overlay->verticesDirty());
  EXPECT_EQ(built().size(), 4u);
}

// The hole spans x 0 to 100 and y -5 to 45, so two of the four taps pass and count as clicks.
TEST_F(HollowOutTest, TapsThroughTheHoleReachTheButtonAndTheFrameBlocks) {
  overlay->UpdateTargetBounds(button->transform());
  struct Tap {
    Vector2 point;
    GameObject* expected;
  } taps[] = {
      {at(50, 20), button->gameObject()},      // the hole
      {at(99, 44), button->gameObject()},      // just inside its corner
      {at(-150, 100), overlay->gameObject()},  // the frame
      {at(50, 60), overlay->gameObject()},     // just above the hole
  };
  for (auto& t : taps) {
    EXPECT_EQ(events().topMost(t.point), t.expected) << t.point.x << "," << t.point.y;
    events().click(t.point);
  }
  EXPECT_EQ(clicks, 2);
}

// The point is the button's centre, inside the hole while the button is the target. The overlay
// taking the hit shows that the touch hole needs a live target with a UI rectangle.
TEST_F(HollowOutTest, WithNoTargetEveryPointIsAHit) {
  EXPECT_EQ(events().topMost(at(50, 20)), overlay->gameObject());  // at the start
  overlay->UpdateTargetBounds(button->transform());
  overlay->Dispose();
  EXPECT_EQ(events().topMost(at(50, 20)), overlay->gameObject());
  overlay->UpdateTargetBounds(button->transform());
  destroyImmediate(button->gameObject());  // the target went away
  EXPECT_EQ(events().topMost(at(50, 20)), overlay->gameObject());
  auto* plain = GameObject::create("NoRect", root());  // a target without a UI rectangle
  overlay->UpdateTargetBounds(plain->transform());
  EXPECT_EQ(events().topMost(at(50, 20)), overlay->gameObject());
}

// Neither the colour change nor three frames may trigger a build, and onFillVBO must empty even a
// buffer that arrives with four vertices.
TEST_F(HollowOutTest, NoDrawingGraphicBlocksTapsAndIsNeverBuilt) {
  auto* catcher = graphicAt<UINoDrawingRayCast>("Catcher", root(), 50, 20, 60, 60);
  catcher->setColor({1, 0, 0, 1});
  for (int i = 0; i < 3; ++i) e.runFrame();
  EXPECT_FALSE(catcher->verticesDirty());
  EXPECT_EQ(catcher->rebuildCount(), 0);
  EXPECT_TRUE(catcher->mesh().vertices.empty());
  std::vector<UIVertex> vbo(4);
  catcher->onFillVBO(vbo);
  EXPECT_TRUE(vbo.empty());
  EXPECT_EQ(events().topMost(at(50, 20)), catcher->gameObject());
  events().click(at(50, 20));
  EXPECT_EQ(clicks, 0);
}

// The view covers y -700 to -500, below the overlay's lower edge at -150, so the overlay cannot
// take these taps. The parked item covers -450 to -350 and becomes reachable once the clip is
// gone.
TEST_F(HollowOutTest, AViewportClipStopsHitsOutsideItsRectangle) {
  auto* view = rectAt("View", root(), 0, -600, 200, 200);
  view->gameObject()->addComponent<ViewportClip>();
  auto* inside = graphicAt<Image>("Item", view, 0, 0, 100, 100);
  auto* parked = graphicAt<Image>("Parked", view, 0, 200, 100, 100);  // scrolled out of view
  EXPECT_EQ(events().topMost(at(0, -600)), inside->gameObject());
  EXPECT_EQ(events().topMost(at(0, -400)), nullptr);  // over the parked item, outside the view
  destroyImmediate(view->gameObject()->getComponent<ViewportClip>());
  EXPECT_EQ(events().topMost(at(0, -400)), parked->gameObject());
}

}  // namespace
}  // namespace uitest
