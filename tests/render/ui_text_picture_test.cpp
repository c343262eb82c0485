// Text on the screen: glyphs from the default CJK font, kept inside their labels.
#include <cstdlib>

#include "engine/log.h"
#include "player/update_scene_ui.h"
#include "startup/GlobalUtil.h"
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

  label->setText("");
  Bitmap empty = picture();
  EXPECT_PIXEL_AT(at(empty, 32, 32), kClear);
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

// The update scene on a 128 x 128 screen, its canvas at a fixed scale that fits a dialog.
class DialogPictureTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    engine_.reset();
    EngineOptions o;
    o.render = true;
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

  player::UpdateSceneUI ui;
  ConnectRes* res = nullptr;
};

TEST_F(DialogPictureTest, EveryTextOfADialogIsDrawnInsideItsLabel) {
  res->ShowNetError(1001, [] {});
  Transform* dialog = ui.uiRoot->transform()->find("FpsCanvas/ResConnectInfo/content/CC/NetError");
  ASSERT_NE(dialog, nullptr);
  Bitmap with = capture();
  ASSERT_EQ(with.width, 128);
  std::vector<Text*> labels;
  for (const char* path : {"Title", "Content", "OK/Text"})
    labels.push_back(dialog->find(path)->gameObject()->getComponent<Text>());
  for (Text* t : labels) t->setEnabled(false);
  Bitmap without = capture();

  // Bilinear sampling may reach one pixel past a glyph's quad.
  std::vector<PixelBox> boxes;
  for (Text* t : labels) boxes.push_back(boxOf(t->rectTransform(), 1));
  std::vector<int> inked(labels.size());
  int outside = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      int flipped = 127 - y;  // bitmap rows run from the top
      if (difference(with.at(x, flipped), without.at(x, flipped)) < 12) continue;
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
    EXPECT_GT(inked[i], 8) << labels[i]->gameObject()->name() << " shows no text";
  EXPECT_EQ(labels[1]->text(), "网络连接失败，请检查网络后重试。网络连接失败，请检查网络[1001]");
}

}  // namespace
}  // namespace rendertest
