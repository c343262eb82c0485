/*
 * Checks the UI toolkit itself: rectangle layout, canvas scaling, the routing of pointer events,
 * control values, mesh building and scrolling. The small components at the top serve as probes:
 * one logs the events it gets, two restrict where a hit counts, and one draws its own mesh. Most
 * tests build a tree under the fixture's canvas, send presses through events() or change a
 * property, and compare logs or geometry. Layout and hit tests can be read at once, while mesh
 * rebuilds, scroll reports and the canvas scale are applied by runFrame().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace uitest {
namespace {

// Records the pointer events its object receives.
class Recorder : public Component,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public ISelectHandler {
 public:
  // Must be set before the first event, as put() writes through it unchecked. Several recorders
  // may share one log, which then also shows the order between objects.
  std::vector<std::string>* log = nullptr;
  void onPointerDown(PointerEventData&) override { put("down"); }
  void onPointerUp(PointerEventData&) override { put("up"); }
  void onPointerClick(PointerEventData&) override { put("click"); }
  void onSelect(BaseEventData&) override { put("select"); }

 private:
  void put(const std::string& what) { log->push_back(gameObject()->name() + ":" + what); }
};

// A raycast filter that lets hits through on the left half of the screen.
class LeftHalfPassesThrough : public Component, public ICanvasRaycastFilter {
 public:
  // 540 is the middle of the 1080 pixel wide screen; returning false makes a hit pass by.
  bool isRaycastLocationValid(Vector2 p) override { return p.x >= 540; }
};

// A graphic with its own hit test: only its right half counts.
class RightHalfImage : public Image {
 public:
  // Local coordinates are measured from the pivot, so with a centred pivot x >= 0 is the right
  // half wherever the image stands.
  bool isRaycastLocationValid(Vector2 p) override {
    Vector2 local;
    rect_util::screenPointToLocalPointInRectangle(rectTransform(), p, local);
    return local.x >= 0;
  }
};

// A triangle instead of the quad.
class TriangleGraphic : public Graphic {
 protected:
  void onPopulateMesh(VertexHelper& vh) override {
    // Whatever the helper still holds is dropped first, so the indices 0, 1 and 2 below refer to
    // these three vertices.
    vh.clear();
    Color32 c = Color32::from(color());
    vh.addVert({0, 0, 0}, c, {0, 0});
    vh.addVert({0, 10, 0}, c, {0, 1});
    vh.addVert({10, 0, 0}, c, {1, 0});
    vh.addTriangle(0, 1, 2);
  }
};

using RectTransformTest = UiFixture;

TEST_F(RectTransformTest, AnchorsPivotAndWorldCorners) {
  // A canvas covers the screen; world space under it is screen pixels.
  auto* panel = rectAt("Panel", root(), 0, 0, 0, 0);
  panel->setAnchors({0, 0}, {1, 1});  // stretched over the canvas
  panel->setSizeDelta({-80, -40});    // 40 px margin left/right, 20 px top/bottom
  // The rectangle is given relative to the centred pivot: 1080 - 80 = 1000 wide and 2340 - 40 =
  // 2300 high, starting at minus half of each.
  EXPECT_EQ(panel->rect(), (Rect{-500, -1150, 1000, 2300}));

  auto* child = rectAt("Child", panel, 0, 0, 200, 100);
  child->setAnchors({0, 1}, {0, 1});  // top-left corner of the panel
  child->setPivot({0, 1});
  // The panel's top left corner is at (40, 2320) on screen, so the child's is at (50, 2310), and
  // 200 by 100 below it gives the corners checked next. Relative to the panel's pivot at (540,
  // 1170) that is (-490, 1140).
  child->setAnchoredPosition({10, -10});
  Vector3 c[4];
  child->getWorldCorners(c);
  EXPECT_EQ(c[0], (Vector3{50, 2210, 0}));   // bottom-left
  EXPECT_EQ(c[2], (Vector3{250, 2310, 0}));  // top-right
  EXPECT_EQ(child->localPosition(), (Vector3{-490, 1140, 0}));
  Vector2 local;
  ASSERT_TRUE(rect_util::screenPointToLocalPointInRectangle(child, {150, 2250}, local));
  // Measured from the child's pivot, its top left corner: 150 - 50 = 100 and 2250 - 2310 = -60.
  EXPECT_EQ(local, (Vector2{100, -60}));
  EXPECT_TRUE(rect_util::rectangleContainsScreenPoint(child, {60, 2220}));
  EXPECT_FALSE(rect_util::rectangleContainsScreenPoint(child, {40, 2220}));

  // Pivot and anchor changes keep the anchored position and size delta.
  child->setPivot({0.5f, 0.5f});
  EXPECT_EQ(child->anchoredPosition(), (Vector2{10, -10}));
  EXPECT_EQ(child->rect().width, 200);
}

TEST_F(RectTransformTest, RelativeBoundsCoverChildren) {
  auto* a = rectAt("A", root(), 100, 0, 100, 100);
  rectAt("B", a, 100, 0, 100, 100);  // right of A
  // A spans 50 to 150 and B, placed relative to A, spans 150 to 250, so the bounds reach from 50
  // to 250 in the canvas's space.
  Bounds b = rect_util::calculateRelativeRectTransformBounds(root(), a);
  EXPECT_EQ(b.min(), (Vector3{50, -50, 0}));
  EXPECT_EQ(b.max(), (Vector3{250, 50, 0}));
}

// A match of 0 scales by width and 1 by height. At 1080 x 1920 the width gives 1, but the height
// gives 1920 / 2340.
TEST_F(RectTransformTest, CanvasScalerMatchesWidthOrHeight) {
  auto* scaler = canvasGo->addComponent<CanvasScaler>();
  scaler->referenceResolution = {1080, 2340};
  struct Case {
    float w, h, match, scale;
  } cases[] = {
      {1080, 2340, 0, 1},
      {1080, 1920, 0, 1},
      {1080, 1920, 1, 1920.0f / 2340},
      {540, 1170, 0, 0.5f},
      {1080, 2400, 1, 2400.0f / 2340},
  };
  for (auto& c : cases) {
    scaler->matchWidthOrHeight = c.match;
    EXPECT_NEAR(scaler->computeScaleFactor(c.w, c.h), c.scale, 1e-5) << c.w << "x" << c.h;
  }
  e.application().setResolution(1080, 1920, true);
  scaler->matchWidthOrHeight = 1;
  // The scaler applies its factor during the frame. The canvas is then 1920 / (1920 / 2340) = 2340
  // units high, the reference height again.
  e.runFrame();
  EXPECT_NEAR(canvas->scaleFactor(), 1920.0f / 2340, 1e-5);
  EXPECT_NEAR(canvas->rectTransform()->rect().height, 2340, 1e-2);
}

using PointerRoutingTest = UiFixture;

TEST_F(PointerRoutingTest, TopMostRaycastTargetWithFilters) {
  std::vector<std::string> log;
  auto* below = graphicAt<Image>("Below", root(), 0, 0, 400, 400);
  auto* above = graphicAt<Image>("Above", root(), 0, 0, 400, 400);
  for (auto* g : {below, above}) g->gameObject()->addComponent<Recorder>()->log = &log;

  events().click(at(0, 0));
  // The recorder also handles select events, but gets none here because nothing on the object is
  // selectable.
  EXPECT_EQ(log, (std::vector<std::string>{"Above:down", "Above:up", "Above:click"}));

  struct Case {
    const char* what;
    std::function<void()> change, undo;
    Vector2 point;
    const char* expected;  // top-most hit, or "" for none
  } cases[] = {
      {"not a raycast target", [&] { above->raycastTarget = false; },
       [&] { above->raycastTarget = true; }, at(0, 0), "Below"},
      {"graphic disabled", [&] { above->setEnabled(false); }, [&] { above->setEnabled(true); },
       at(0, 0), "Below"},
      {"object inactive", [&] { above->gameObject()->setActive(false); },
       [&] { above->gameObject()->setActive(true); }, at(0, 0), "Below"},
      {"filter on the parent lets the left half through",
       [&] { canvasGo->addComponent<LeftHalfPassesThrough>(); },
       [&] { destroyImmediate(canvasGo->getComponent<LeftHalfPassesThrough>()); }, at(-10, 0), ""},
      {"outside every rectangle", [] {}, [] {}, at(300, 0), ""},
  };
  // Each change is undone right after its check, so every case starts from the same scene with
  // Above on top.
  for (auto& c : cases) {
    c.change();
    GameObject* hit = events().topMost(c.point);
    // A miss returns null and is compared as an empty name. The parent's filter rejects hits for
    // both images, so that case finds neither of them.
    EXPECT_EQ(hit ? hit->name() : "", c.expected) << c.what;
    c.undo();
  }

  // A graphic's own filter: the left half of RightHalf falls through to Above.
  auto* half = graphicAt<RightHalfImage>("RightHalf", root(), 0, 0, 400, 400);
  // RightHalf was added last and so lies on top; only its own hit test lets this point reach
  // Above.
  EXPECT_EQ(events().topMost(at(-100, 0))->name(), "Above");
  EXPECT_EQ(events().topMost(at(100, 0))->name(), "RightHalf");
  half->transform()->setAsFirstSibling();  // now drawn first, under the others
  EXPECT_EQ(events().topMost(at(100, 0))->name(), "Above");

  // A canvas with a higher sorting order lies over the other canvas.
  auto* overlayGo = GameObject::createWithTransform<RectTransform>("Overlay");
  overlayGo->addComponent<Canvas>()->sortingOrder = 5;
  // Moved to the front of the order so that only the sorting order can explain why Popup wins.
  overlayGo->transform()->setAsFirstSibling();
  graphicAt<Image>("Popup", overlayGo->transform(), 0, 0, 100, 100);
  EXPECT_EQ(events().topMost(at(0, 0))->name(), "Popup");
}

TEST_F(PointerRoutingTest, PressAndClickGoToNearestHandlers) {
  std::vector<std::string> log;
  auto* button = graphicAt<Image>("Button", root(), 0, 0, 300, 100);
  // Added to the button alone, so an entry in the log shows that the event climbed from the label
  // to its parent.
  button->gameObject()->addComponent<Recorder>()->log = &log;
  // The label is hit first but handles nothing: events go up to the button.
  graphicAt<Text>("Label", button->transform(), 0, 0, 300, 100);
  auto* other = graphicAt<Image>("Other", root(), 0, 500, 100, 100);
  other->gameObject()->addComponent<Recorder>()->log = &log;

  events().click(at(0, 0));
  EXPECT_EQ(log, (std::vector<std::string>{"Button:down", "Button:up", "Button:click"}));

  // Released over another object: the press gets its up, nobody a click.
  log.clear();
  events().pointerDown(at(0, 0));
  // The up event goes to the object that was pressed. A click needs press and release to lead to
  // the same handler, so Other logs nothing although the pointer is over it.
  events().pointerUp(at(0, 500));
  EXPECT_EQ(log, (std::vector<std::string>{"Button:down", "Button:up"}));

  // A button reports clicks while interactable only.
  auto* b = button->gameObject()->addComponent<Button>();
  int clicks = 0;
  b->onClick.addListener([&] { ++clicks; });
  events().click(at(0, 0));
  // The press is still delivered to the object, but the button no longer turns it into onClick.
  b->setInteractable(false);
  events().click(at(0, 0));
  EXPECT_EQ(clicks, 1);
}

TEST_F(PointerRoutingTest, SelectionFollowsPresses) {
  std::vector<std::string> log;
  auto* a = graphicAt<Image>("A", root(), -200, 0, 100, 100);
  // The button makes A selectable. Empty has no such component, so pressing it clears the
  // selection.
  auto* aSel = a->gameObject()->addComponent<Button>();
  a->gameObject()->addComponent<Recorder>()->log = &log;
  graphicAt<Image>("Empty", root(), 200, 0, 100, 100);

  events().click(at(-200, 0));
  EXPECT_EQ(events().currentSelectedGameObject(), a->gameObject());
  EXPECT_TRUE(aSel->selected());
  events().click(at(-200, 0));  // already selected: no second select event
  EXPECT_EQ(std::count(log.begin(), log.end(), "A:select"), 1);
  events().click(at(200, 0));  // pressing elsewhere deselects
  EXPECT_EQ(events().currentSelectedGameObject(), nullptr);
  EXPECT_FALSE(aSel->selected());
}

TEST_F(PointerRoutingTest, DropdownOpensOnClickAndReselectsOnClose) {
  std::vector<std::string> log;
  auto* img = graphicAt<Image>("Dropdown", root(), 0, 0, 300, 80);
  auto* dd = img->gameObject()->addComponent<Dropdown>();
  img->gameObject()->addComponent<Recorder>()->log = &log;
  dd->addOptions({"low", "mid", "high"});
  std::vector<int> values;
  dd->onValueChanged.addListener([&](int v) { values.push_back(v); });

  events().click(at(0, 0));
  EXPECT_TRUE(dd->isExpanded());
  dd->choose(2);
  EXPECT_FALSE(dd->isExpanded());
  EXPECT_EQ(values, (std::vector<int>{2}));
  // The press selects the dropdown before its down event arrives. The last select comes from
  // choose(), which closes the list and selects the dropdown again, even though it was selected
  // before.
  EXPECT_EQ(log, (std::vector<std::string>{"Dropdown:select", "Dropdown:down", "Dropdown:up",
                                           "Dropdown:click", "Dropdown:select"}));
  dd->setValueWithoutNotify(0);
  // The value changes without an event, so the choice made earlier stays the only report.
  EXPECT_EQ(values.size(), 1u);
}

TEST(UiControls, ValueEventsFireOnChangesOnly) {
  Engine e;
  auto* go = GameObject::createWithTransform<RectTransform>("Controls");
  auto* slider = go->addComponent<Slider>();
  auto* toggle = go->addComponent<Toggle>();
  std::vector<float> sv;
  std::vector<bool> tv;
  slider->onValueChanged.addListener([&](float v) { sv.push_back(v); });
  toggle->onValueChanged.addListener([&](bool v) { tv.push_back(v); });
  slider->setValue(0.5f);
  slider->setValue(0.5f);
  // Reported as 1.0, the clamped value, not as the 7 that was asked for.
  slider->setValue(7);  // clamped to the range
  slider->setValueWithoutNotify(0.2f);
  toggle->setIsOn(true);  // already on
  toggle->setIsOn(false);
  EXPECT_EQ(sv, (std::vector<float>{0.5f, 1.0f}));
  // The silent change is stored although the listener did not hear of it.
  EXPECT_EQ(slider->value(), 0.2f);
  EXPECT_EQ(tv, (std::vector<bool>{false}));
}

using MeshTest = UiFixture;

TEST_F(MeshTest, CustomPopulationAndDirtyRebuildInRenderPhase) {
  auto* img = graphicAt<Image>("Img", root(), 0, 0, 20, 10);
  auto* tri = graphicAt<TriangleGraphic>("Tri", root(), 0, 0, 20, 10);
  // Meshes are built in the frame, so there is nothing to read before this call.
  e.runFrame();
  EXPECT_EQ(img->mesh().vertices.size(), 4u);
  EXPECT_EQ(img->mesh().triangles, (std::vector<int>{0, 1, 2, 2, 3, 0}));
  // The quad is centred on the pivot: half of 20 by 10 puts its first corner at (-10, -5).
  EXPECT_EQ(img->mesh().vertices[0], (Vector3{-10, -5, 0}));
  EXPECT_EQ(tri->mesh().triangles, (std::vector<int>{0, 1, 2}));
  // Later counts are compared with this one, so the test does not depend on how many builds the
  // setup took.
  int builds = img->rebuildCount();
  e.runFrame();
  EXPECT_EQ(img->rebuildCount(), builds);  // nothing changed
  // A new colour marks the graphic as dirty, and the next frame rebuilds it exactly once.
  img->setColor({1, 0, 0, 1});
  e.runFrame();
  EXPECT_EQ(img->rebuildCount(), builds + 1);
  EXPECT_EQ(img->mesh().colors[0], (Color32{255, 0, 0, 255}));
}

using ScrollTest = UiFixture;

TEST_F(ScrollTest, ContentMovesAreReportedOncePerFrame) {
  auto* view = rectAt("View", root(), 0, 0, 100, 100);
  auto* sr = view->gameObject()->addComponent<ScrollRect>();
  auto* content = rectAt("Content", view, 0, 0, 100, 300);
  // Anchor and pivot both sit at the top centre, so anchoredPosition.y is the distance scrolled
  // down from the top.
  content->setAnchors({0.5f, 1}, {0.5f, 1});
  content->setPivot({0.5f, 1});
  content->setAnchoredPosition({0, 0});  // top of content at top of view
  sr->content = content;
  sr->horizontal = false;
  auto* bar =
      GameObject::createWithTransform<RectTransform>("Bar", view)->addComponent<Scrollbar>();
  sr->verticalScrollbar = bar;
  std::vector<Vector2> reports;
  sr->onValueChanged.addListener([&](Vector2 v) { reports.push_back(v); });
  // The first frame sets the position that later ones are compared with and reports nothing. The
  // normalized position is 1 at the top and 0 at the bottom.
  e.runFrame();
  EXPECT_TRUE(reports.empty());
  EXPECT_FLOAT_EQ(sr->verticalNormalizedPosition(), 1);

  sr->scrollBy({30, 100});  // horizontal movement is off
  // The content is 300 high in a view of 100, so it can travel 200. Two moves of 100 reach the
  // bottom and are reported together as a single change to 0.
  sr->scrollBy({0, 100});
  e.runFrame();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FLOAT_EQ(reports[0].y, 0);
  EXPECT_FLOAT_EQ(bar->value(), 0);
  // The 30 units of sideways movement were dropped because horizontal is false.
  EXPECT_EQ(content->anchoredPosition().x, 0);
  sr->setVerticalNormalizedPosition(0.5f);
  // Half of the 200 units of travel.
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 100);
}

}  // namespace
}  // namespace uitest
