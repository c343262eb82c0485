// The canvases painted over the cameras' picture: drawing order, blending, clips.
#include "engine/render/line_renderer.h"
#include "ui/HollowOutImage.h"
#include "ui/UINoDrawingRayCast.h"
#include "ui/UIRadar.h"
#include "ui_picture_fixture.h"

namespace rendertest {
namespace {

constexpr Rgba32 kDimmedClear{0, 0, 128, 255};

TEST_F(UiPictureTest, TheHoleShowsTheButtonTheFrameTheOverlayAndTheCatcherNothing) {
  Transform* root = canvas->transform();
  auto* button = graphicAt("Button", root, 10, 10, 20, 20, {1, 0, 0, 1});
  auto* overlay = graphicAt<HollowOutImage>("Overlay", root, 0, 0, 64, 64, {0, 0, 0, 0.5f});
  auto* catcher = graphicAt<UINoDrawingRayCast>("Catcher", root, 0, 0, 64, 64, {1, 1, 1, 1});
  catcher->gameObject()->setActive(false);

  picture();  // the screen and the camera's targets come with the first frame
  int liveBefore = GpuResources::liveTotal();
  Bitmap whole = picture();
  EXPECT_EQ(GpuResources::liveTotal(), liveBefore) << "painting keeps GPU objects";
  EXPECT_PIXEL_AT(at(whole, 42, 42), (Rgba32{128, 0, 0, 255}));  // dimmed under a plain overlay

  overlay->UpdateTargetBounds(button->transform());
  Bitmap holed = picture();
  EXPECT_PIXEL_AT(at(holed, 42, 42), kRed);          // the hole: the button as it is
  EXPECT_PIXEL_AT(at(holed, 34, 34), kRed);          // just inside the hole's corner
  EXPECT_PIXEL_AT(at(holed, 10, 10), kDimmedClear);  // the frame: the overlay over the clear
  EXPECT_PIXEL_AT(at(holed, 42, 56), kDimmedClear);

  catcher->gameObject()->setActive(true);
  EXPECT_EQ(picture().pixels, holed.pixels);  // the touch catcher draws nothing
  EXPECT_EQ(catcher->rebuildCount(), 0);
}

TEST_F(UiPictureTest, WhatTheHoleShowsTakesTheClickWhatTheFrameShowsStopsIt) {
  Transform* root = canvas->transform();
  auto* button = graphicAt("Button", root, 10, 10, 20, 20, {1, 0, 0, 1});
  int clicks = 0;
  button->gameObject()->addComponent<Button>()->onClick.addListener([&] { ++clicks; });
  auto* overlay = graphicAt<HollowOutImage>("Overlay", root, 0, 0, 64, 64, {0, 0, 0, 0.5f});
  overlay->UpdateTargetBounds(button->transform());
  Bitmap b = picture();
  struct Point {
    int x, y;
    bool hole;
  };
  // The button spans 32..52 on both axes.
  for (Point p : {Point{42, 42, true}, Point{33, 33, true}, Point{51, 51, true},
                  Point{30, 42, false}, Point{42, 54, false}, Point{10, 10, false}}) {
    int before = clicks;
    engine::Engine::current().service<EventSystem>().click(
        {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f});
    EXPECT_EQ(clicks - before, p.hole ? 1 : 0) << "click at " << p.x << ", " << p.y;
    EXPECT_PIXEL_AT(at(b, p.x, p.y), p.hole ? kRed : kDimmedClear);
  }
}

TEST_F(UiPictureTest, AScrollViewShowsItsContentOnlyInsideItsViewport) {
  // A 32 x 32 view in the middle of the screen over a column of three 32 x 32 items.
  auto* view = rectAt("View", canvas->transform(), 0, 0, 32, 32);
  view->gameObject()->addComponent<ViewportClip>();
  auto* scroll = view->gameObject()->addComponent<ScrollRect>();
  scroll->horizontal = false;
  auto* content = rectAt("Content", view, 0, 0, 32, 96);
  content->setAnchors({0, 1}, {0, 1});
  content->setPivot({0, 1});
  content->setAnchoredPosition({0, 0});
  scroll->content = content;
  const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    auto* item = graphicAt("Item", content, 0, 0, 32, 32, colours[i]);
    item->rectTransform()->setAnchors({0, 1}, {0, 1});
    item->rectTransform()->setPivot({0, 1});
    item->rectTransform()->setAnchoredPosition({0, -32.0f * i});
  }
  const Rgba32 red = kRed, green{0, 255, 0, 255}, yellow{255, 255, 0, 255};

  Bitmap top = picture();
  EXPECT_PIXEL_AT(at(top, 32, 32), red);
  EXPECT_PIXEL_AT(at(top, 17, 17), red);
  EXPECT_PIXEL_AT(at(top, 32, 12), kClear);  // the green item lies here, outside the view
  EXPECT_PIXEL_AT(at(top, 12, 32), kClear);

  scroll->scrollBy({0, 40});  // the content moves up: green and a strip of yellow show
  Bitmap scrolled = picture();
  EXPECT_PIXEL_AT(at(scrolled, 32, 40), green);
  EXPECT_PIXEL_AT(at(scrolled, 32, 20), yellow);
  EXPECT_PIXEL_AT(at(scrolled, 32, 52), kClear);  // red, above the view now
  EXPECT_PIXEL_AT(at(scrolled, 32, 4), kClear);   // the rest of yellow, below it
}

TEST_F(UiPictureTest, WithCanvasDrawingOnEachRenderedFrameShowsTheCanvasesOverTheCameras) {
  graphicAt("Box", canvas->transform(), 16, 16, 32, 32, {1, 0, 0, 0.5f});
  Bitmap b;
  std::string error;
  ASSERT_TRUE(readFrame(b, error)) << error;  // nothing rendered yet
  EXPECT_FALSE(canvasDrawingEnabled());
  enableCanvasDrawing();
  engine_->runFrame();
  ASSERT_TRUE(readFrame(b, error)) << error;
  EXPECT_PIXEL_AT(at(b, 48, 48), (Rgba32{128, 0, 128, 255}));  // half red over the blue, opaque
  EXPECT_PIXEL_AT(at(b, 16, 16), kClear);
  Bitmap again;
  ASSERT_TRUE(captureFrame(again, error)) << error;  // drawn once more, the same
  EXPECT_EQ(again.pixels, b.pixels);
}

TEST_F(UiPictureTest, CanvasesByOrderGraphicsByHierarchyClipsByScissor) {
  // The later canvas has the lower order: it goes under the first one.
  auto* top = canvas->transform();
  canvas->getComponent<Canvas>()->sortingOrder = 1;
  graphicAt("Green", top, -16, 0, 32, 64, {0, 1, 0, 1});
  auto* under = canvasAt("Under", 0);
  graphicAt("Red", under->transform(), 0, 0, 64, 64, {1, 0, 0, 1});
  // In one canvas a later sibling covers an earlier one, a child its parent.
  auto* parent = graphicAt("White", top, 16, 16, 32, 32, {1, 1, 1, 1});
  graphicAt("Black", parent->transform(), 8, 8, 16, 16, {0, 0, 0, 1});
  // A clip of 16 x 16 at the lower right lets its 64 x 64 child through only inside itself.
  auto* view = rectAt("View", top, 16, -16, 16, 16);
  view->gameObject()->addComponent<ViewportClip>();
  graphicAt("Clipped", view, 0, 0, 64, 64, {1, 1, 0, 1});

  Bitmap b = picture();
  EXPECT_PIXEL_AT(at(b, 8, 60), (Rgba32{0, 255, 0, 255}));  // green over red
  EXPECT_PIXEL_AT(at(b, 36, 36), (Rgba32{255, 255, 255, 255}));
  EXPECT_PIXEL_AT(at(b, 60, 60), kBlack);                      // the child over its parent
  EXPECT_PIXEL_AT(at(b, 48, 16), (Rgba32{255, 255, 0, 255}));  // inside the clip
  EXPECT_PIXEL_AT(at(b, 38, 16), kRed);                        // just outside it
  EXPECT_PIXEL_AT(at(b, 48, 26), kRed);
}

TEST_F(UiPictureTest, TheRadarFillIsHalfBlendedOverTheCameraPicture) {
  camera->setProjectionMatrix(screenProjection(64, 64));  // world units are pixels
  camera->transform()->setPosition({0, 0, -5});
  auto* go = GameObject::create("Radar");
  go->transform()->setPosition({32, 32, 0});
  go->addComponent<MeshFilter>();
  go->addComponent<MeshRenderer>()->setSharedMaterial(
      Material::create(Shader::find("Unlit/Transparent")));
  GameObject::create("Outline", go->transform())
      ->addComponent<LineRenderer>()
      ->setSharedMaterial(Material::create(Shader::find("Unlit/Transparent")));
  auto* radar = go->addComponent<UIRadar>();
  radar->UpdateData({1, 0, 0, 1}, {20, 20, 20, 20});

  // Colours only: the camera's transparent pass blends the alpha channel too.
  Bitmap b = picture();
  auto rgb = [&](int x, int y) {
    Rgba32 c = at(b, x, y);
    return Rgba32{c.r, c.g, c.b, 255};
  };
  EXPECT_PIXEL_AT(rgb(32, 32), (Rgba32{128, 0, 128, 255}));  // red at 0.5 over the blue
  EXPECT_PIXEL_AT(rgb(32, 48), (Rgba32{128, 0, 128, 255}));  // inside the upward spoke
  EXPECT_PIXEL_AT(rgb(32, 56), kClear);                      // beyond its tip
  EXPECT_PIXEL_AT(rgb(44, 44), kClear);                      // outside the bent edge
}

}  // namespace
}  // namespace rendertest
