// Text on the screen: glyphs from the default CJK font, kept inside their labels.
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/core/log.h"
#include "player/update_scene_ui.h"
#include "base/GlobalUtil.h"
#include "ui_picture_fixture.h"
#include "update/ConnectRes.h"

namespace rendertest {
namespace {

int difference(Rgba32 a, Rgba32 b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The screen rectangle of a UI rectangle, in whole pixels, grown by `margin`.
struct PixelBox {
  int x0, y0, x1, y1;
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
PixelBox boxOf(const RectTransform* rt, int margin) {
  Vector3 c[4];
  rt->getWorldCorners(c);
  return {
      static_cast<int>(std::floor(c[0].x)) - margin, static_cast<int>(std::floor(c[0].y)) - margin,
      static_cast<int>(std::ceil(c[2].x)) + margin, static_cast<int>(std::ceil(c[2].y)) + margin};
}

TEST_F(UiPictureTest, AChineseGlyphDrawsInsideItsLabelInTheTextColour) {
  auto* label = graphicAt<Text>("Label", canvas->transform(), 0, 0, 40, 40, {1, 1, 1, 1});
  label->setFont(makeFont("default"));
  label->fontSize = 32;
  label->alignment = TextAnchor::MiddleCenter;
  const Bitmap blank = picture();
  label->setText("确");
  Bitmap b = picture();
  const PixelBox box = boxOf(label->rectTransform(), 0);
  int inked = 0, outside = 0, brightest = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int d = difference(at(b, x, y), kClear);
      if (d < 24) continue;
      ++inked;
      outside += box.contains(x, y) ? 0 : 1;
      brightest = std::max(brightest, static_cast<int>(at(b, x, y).r));
    }
  EXPECT_GT(inked, 60) << "the glyph covers part of its 32-pixel square";
  EXPECT_EQ(outside, 0);
  EXPECT_GT(brightest, 240);  // its strokes are white at full coverage
  EXPECT_GT(lastPaintStats().glyphs, 0);
  // Drawn again, the glyph comes from the atlas as it is on the GPU.
  const long uploads = engine::text::GlyphCache::current().texture()->uploads();
  EXPECT_EQ(picture().pixels, b.pixels);
  EXPECT_EQ(engine::text::GlyphCache::current().texture()->uploads(), uploads);

  unloadAsset(label->font());  // a released font has no glyphs to give
  EXPECT_EQ(picture().pixels, blank.pixels);
  label->setFont(makeFont("default"));
  EXPECT_EQ(picture().pixels, b.pixels);
  label->setText("");
  EXPECT_EQ(picture().pixels, blank.pixels);
  EXPECT_EQ(lastPaintStats().glyphs, 0);
}

TEST_F(UiPictureTest, ATextWhoseFontCannotBeReadDrawsNothingAndSaysSoOnce) {
  LogCapture log;
  auto* label = graphicAt<Text>("Label", canvas->transform(), 0, 0, 64, 64, {1, 1, 1, 1});
  label->setFont(makeFont("missing", "/nonexistent/font.ttf"));
  label->setText("确定");
  graphicAt("Box", canvas->transform(), 16, 16, 16, 16, {1, 0, 0, 1});
  picture();
  Bitmap b = picture();
  EXPECT_PIXEL_AT(at(b, 16, 16), kClear);
  EXPECT_PIXEL_AT(at(b, 48, 48), kRed);  // the rest draws
  size_t lines = 0;
  for (auto& t : log.texts()) lines += t.find("/nonexistent/font.ttf") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

// The update scene on a 128 x 128 screen, its canvas at a fixed scale that fits a dialog. The
// engine renders nothing by itself, as in the player: each picture is asked for.
class DialogPictureTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    engine_.reset();
    EngineOptions o;
    o.render = false;
    o.device.screenWidth = 128;
    o.device.screenHeight = 128;
    engine_ = std::make_unique<Engine>(o);
    GlobalUtil::ClearInitString();
    for (auto [id, text] : {std::pair{"UI_Res_Title", "提示"}, std::pair{"UI_OK", "确定"},
                            // Wider than the label: it has to wrap to stay inside.
                            std::pair{"UI_NetError_Text",
                                      "网络连接失败，请检查网络后重试。网络连接失败，请检查网络"}})
      GlobalUtil::AddInitString(id, text);
    ui = player::buildUpdateSceneUI();
    auto* scaler =
        ui.uiRoot->transform()->find("FpsCanvas")->gameObject()->getComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 0.14f;
    scaler->handle();
    res = ui.updater->addComponent<ConnectRes>();
    res->InitString();
  }
  void TearDown() override {
    GlobalUtil::ClearInitString();
    RenderTest::TearDown();
  }
  Bitmap capture() {
    Bitmap b;
    std::string error;
    EXPECT_TRUE(captureFrame(b, error)) << error;
    return b;
  }
  Transform* root() { return ui.uiRoot->transform()->find("FpsCanvas/ResConnectInfo"); }

  // Every pixel the texts at `paths` under `node` change lies inside one of their labels (grown
  // by the pixel bilinear sampling may reach past a glyph), and each label shows some text.
  void expectTextsInsideLabels(Transform* node, const std::vector<std::string>& paths) {
    std::vector<Text*> labels;
    for (auto& p : paths) {
      Transform* t = node->find(p);
      ASSERT_NE(t, nullptr) << p;
      labels.push_back(t->gameObject()->getComponent<Text>());
    }
    Bitmap with = capture();
    ASSERT_EQ(with.width, 128);
    for (Text* t : labels) t->setEnabled(false);
    Bitmap without = capture();
    for (Text* t : labels) t->setEnabled(true);
    std::vector<PixelBox> boxes;
    for (Text* t : labels) boxes.push_back(boxOf(t->rectTransform(), 1));
    std::vector<int> inked(labels.size());
    int outside = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        int row = 127 - y;  // bitmap rows run from the top
        if (difference(with.at(x, row), without.at(x, row)) < 12) continue;
        bool in = false;
        for (size_t i = 0; i < boxes.size(); ++i)
          if (boxes[i].contains(x, y)) {
            ++inked[i];
            in = true;
          }
        outside += in ? 0 : 1;
      }
    EXPECT_EQ(outside, 0) << "text pixels outside every label";
    for (size_t i = 0; i < labels.size(); ++i)
      EXPECT_GT(inked[i], 8) << paths[i] << " shows no text";
  }

  player::UpdateSceneUI ui;
  ConnectRes* res = nullptr;
};

TEST_F(DialogPictureTest, EveryDialogDrawsItsTextsInsideTheirLabelsAndItsButton) {
  struct Case {
    const char* path;
    std::function<void()> show;
  };
  const Case cases[] = {
      {"NetError", [&] { res->ShowNetError(1001, [] {}); }},
      {"FixError", [&] { res->ShowFixError([] {}); }},
      {"WriteError", [&] { res->ShowWriteError(2009, [](int) {}); }},
      {"ResLoad", [&] { res->ShowResLoad("12.35", [] {}); }},
      {"LowQuality", [&] { res->ShowLowQuality([] {}); }},
      {"ForceUpdate", [&] { res->ShowForceUpdate([](const std::string&) {}, "market://x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    c.show();
    Transform* dialog = root()->find(std::string("content/CC/") + c.path);
    ASSERT_NE(dialog, nullptr);
    expectTextsInsideLabels(dialog, {"Title", "Content", "OK/Text"});
    // The button shows beside its label's text.
    auto* ok = static_cast<RectTransform*>(dialog->find("OK"));
    PixelBox box = boxOf(ok, 0);
    Rgba32 side = capture().at(box.x0 + (box.x1 - box.x0) / 8, 127 - (box.y0 + box.y1) / 2);
    EXPECT_GT(side.b, side.r + 60) << describe(side);
  }
  EXPECT_EQ(root()->find("content/CC/NetError/Content")->gameObject()->getComponent<Text>()->text(),
            "网络连接失败，请检查网络后重试。网络连接失败，请检查网络[1001]");
}

TEST_F(DialogPictureTest, TheDownloadViewShowsItsProgressOnTheSliderAndItsTexts) {
  res->ResetLoadText();
  res->ShowUpdating(3, 12, 1572864);  // a quarter
  Transform* loading = root()->find("content/CB/Loading");
  expectTextsInsideLabels(loading, {"TextDesc", "TextProgress", "TextSize"});
  auto* slider = static_cast<RectTransform*>(loading->find("Slider"));
  PixelBox box = boxOf(slider, 0);
  Bitmap b = capture();
  const int y = 127 - (box.y0 + box.y1) / 2, w = box.x1 - box.x0;
  Rgba32 filled = b.at(box.x0 + w / 8, y), empty = b.at(box.x0 + w * 5 / 8, y);
  EXPECT_GT(filled.g, filled.r + 60) << describe(filled);         // the green fill
  EXPECT_LT(std::abs(empty.g - empty.r), 40) << describe(empty);  // the grey track
}

}  // namespace
}  // namespace rendertest
