// The canvases painted over the cameras' picture: drawing order, blending, clips.
#include "engine/render/line_renderer.h"
#include "engine/ui/canvas_painter.h"
#include "engine/ui/ui.h"
#include "render_fixture.h"
#include "ui/HollowOutImage.h"
#include "ui/UINoDrawingRayCast.h"
#include "ui/UIRadar.h"

namespace rendertest {
namespace {

using namespace engine::ui;

// A 64 x 64 screen cleared blue by a camera, with a canvas over it.
class UiPictureTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    camera = addCamera();
    canvas = canvasAt("Canvas", 0);
  }
  static GameObject* canvasAt(const std::string& name, int sortingOrder) {
    auto* go = GameObject::createWithTransform<RectTransform>(name);
    go->addComponent<Canvas>()->sortingOrder = sortingOrder;
    return go;
  }
  // A rectangle of size w x h centred at (x, y) from the parent's centre.
  static RectTransform* rectAt(const std::string& name, Transform* parent, float x, float y,
                               float w, float h) {
    auto* rt = static_cast<RectTransform*>(
        GameObject::createWithTransform<RectTransform>(name, parent)->transform());
    rt->setSizeDelta({w, h});
    rt->setAnchoredPosition({x, y});
    return rt;
  }
  template <class G = Image>
  static G* graphicAt(const std::string& name, Transform* parent, float x, float y, float w,
                      float h, Color c) {
    auto* g = rectAt(name, parent, x, y, w, h)->gameObject()->addComponent<G>();
    g->setColor(c);
    return g;
  }
  // The frame: the cameras, then the canvases.
  Bitmap picture() {
    RenderPipeline::current().render();
    EXPECT_TRUE(paintCanvases(RenderPipeline::current().screen()));
    return RenderPipeline::current().screen()->readPixels();
  }
  // The bitmap pixel of a screen point (y up from the bottom row).
  static Rgba32 at(const Bitmap& b, int x, int y) { return b.at(x, b.height - 1 - y); }

  Camera* camera = nullptr;
  GameObject* canvas = nullptr;
};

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
