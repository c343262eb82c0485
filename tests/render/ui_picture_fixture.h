#pragma once
// A 64 x 64 screen cleared blue by a camera, with a canvas over it, and the
// frame as the player would show it: the cameras, then the canvases.
#include <string>

#include "engine/ui/canvas_painter.h"
#include "engine/ui/ui.h"
#include "render_fixture.h"

namespace rendertest {

using namespace engine::ui;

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

}  // namespace rendertest
