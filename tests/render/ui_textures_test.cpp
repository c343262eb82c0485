// What canvas graphics sample: sprites from atlases, raw images of render textures, named
// stand-ins, and the controls that show a value (filled images, slider fills, toggle marks).
#include "ui_picture_fixture.h"

namespace rendertest {
namespace {

constexpr Rgba32 kGreen{0, 255, 0, 255};
constexpr Rgba32 kYellow{255, 255, 0, 255};
constexpr Rgba32 kWhite{255, 255, 255, 255};

// 4 x 2 texels: the left half red, the right half green, sampled without blending.
std::shared_ptr<Texture2D> halves() {
  auto t = std::make_shared<Texture2D>(4, 2, kRed);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) t->setPixel(x, y, kGreen);
  t->filterMode = FilterMode::Point;
  return t;
}

TEST_F(UiPictureTest, ImagesShowTheirSpritesPartOfTheTextureTintedByTheirColour) {
  Transform* root = canvas->transform();
  auto texture = halves();
  auto* whole = graphicAt("Whole", root, -16, 16, 32, 32, {1, 1, 1, 1});
  whole->setSprite(makeSprite("whole", texture));
  auto* part = graphicAt("Part", root, 16, 16, 32, 32, {1, 1, 1, 1});
  auto sprite = makeSprite("right half", texture);
  sprite->rect = {2, 0, 2, 2};
  part->setSprite(sprite);
  auto* tinted = graphicAt("Tinted", root, -16, -16, 32, 32, {1, 1, 0, 1});
  tinted->setSprite(makeSprite("stand-in"));  // a named texture without pixels
  auto* released = graphicAt("Released", root, 16, -16, 32, 32, {1, 1, 1, 1});
  released->setSprite(makeSprite("released", halves()));
  unloadAsset(released->sprite()->texture);

  Bitmap b = picture();
  EXPECT_PIXEL_AT(at(b, 4, 48), kRed);  // the whole texture over the rectangle
  EXPECT_PIXEL_AT(at(b, 28, 48), kGreen);
  EXPECT_PIXEL_AT(at(b, 36, 48), kGreen);  // the sprite's part only
  EXPECT_PIXEL_AT(at(b, 60, 60), kGreen);
  EXPECT_PIXEL_AT(at(b, 16, 16), kYellow);  // white times the colour
  EXPECT_PIXEL_AT(at(b, 48, 16), kWhite);

  // The override sprite shows in place of the base sprite.
  whole->setOverrideSprite(sprite);
  EXPECT_PIXEL_AT(at(picture(), 4, 48), kGreen);
}

TEST_F(UiPictureTest, SlicedImagesKeepTheirBorderAndStretchTheMiddle) {
  // 8 x 8 texels: a 2-texel red frame around green.
  auto texture = std::make_shared<Texture2D>(8, 8, kRed);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) texture->setPixel(x, y, kGreen);
  texture->filterMode = FilterMode::Point;
  auto sprite = makeSprite("frame", texture);
  sprite->border = {2, 2, 2, 2};
  auto* image = graphicAt("Panel", canvas->transform(), 0, 0, 48, 48, {1, 1, 1, 1});  // 8..56
  image->type = Image::Type::Sliced;
  image->setSprite(sprite);
  Bitmap sliced = picture();
  for (int edge : {8, 9, 54, 55}) {
    EXPECT_PIXEL_AT(at(sliced, edge, 32), kRed);
    EXPECT_PIXEL_AT(at(sliced, 32, edge), kRed);
  }
  for (int inside : {10, 12, 32, 52, 53}) EXPECT_PIXEL_AT(at(sliced, inside, 32), kGreen);
  EXPECT_PIXEL_AT(at(sliced, 9, 9), kRed);  // a corner
  // The same sprite drawn simple stretches its frame with it: 12 pixels of red.
  image->type = Image::Type::Simple;
  image->setVerticesDirty();
  EXPECT_PIXEL_AT(at(picture(), 18, 32), kRed);
}

TEST_F(UiPictureTest, RawImagesShowTheirUvRectOfAnyTextureRenderTexturesToo) {
  Transform* root = canvas->transform();
  auto target = std::make_shared<RenderTexture>(8, 8);
  ASSERT_TRUE(setRenderTarget(target));
  clearRenderTarget(false, true, {1, 1, 0, 1});
  auto* drawn = graphicAt<RawImage>("Drawn", root, -16, 0, 32, 64, {1, 1, 1, 1});
  drawn->setTexture(target);
  auto* half = graphicAt<RawImage>("Half", root, 16, 0, 32, 64, {1, 1, 1, 1});
  half->setTexture(halves());
  half->uvRect = {0, 0, 0.5f, 1};  // the red half, stretched

  Bitmap b = picture();
  EXPECT_PIXEL_AT(at(b, 8, 32), kYellow);
  EXPECT_PIXEL_AT(at(b, 36, 32), kRed);
  EXPECT_PIXEL_AT(at(b, 60, 32), kRed);
}

TEST_F(UiPictureTest, FilledImagesSliderFillsAndToggleMarksShowTheirValues) {
  Transform* root = canvas->transform();
  // A filled bar over the top row, a slider over the middle, a toggle at the bottom.
  auto* bar = graphicAt("Bar", root, 0, 24, 64, 16, {1, 0, 0, 1});
  bar->type = Image::Type::Filled;
  bar->setFillAmount(0.25f);

  auto* track = graphicAt("Track", root, 0, 0, 64, 16, {0, 0, 0, 1});
  auto* slider = track->gameObject()->addComponent<Slider>();
  auto* fill = rectAt("Fill", track->transform(), 0, 0, 0, 0);
  fill->setAnchors({0, 0}, {1, 1});
  fill->gameObject()->addComponent<Image>()->setColor({0, 1, 0, 1});
  slider->fillRect = fill;
  slider->setRange(0, 10);
  slider->setValue(5);

  auto* box = graphicAt("Box", root, 0, -24, 16, 16, {0, 0, 0, 1});
  auto* toggle = box->gameObject()->addComponent<Toggle>();
  toggle->graphic = graphicAt("Check", box->transform(), 0, 0, 8, 8, {1, 1, 0, 1});

  Bitmap on = picture();
  EXPECT_PIXEL_AT(at(on, 12, 56), kRed);  // the first quarter of the bar
  EXPECT_PIXEL_AT(at(on, 20, 56), kClear);
  EXPECT_PIXEL_AT(at(on, 30, 32), kGreen);  // half the slider
  EXPECT_PIXEL_AT(at(on, 34, 32), kBlack);
  EXPECT_PIXEL_AT(at(on, 32, 8), kYellow);  // the check mark

  bar->setFillAmount(1);
  slider->setValue(10);
  toggle->setIsOn(false);
  Bitmap off = picture();
  EXPECT_PIXEL_AT(at(off, 60, 56), kRed);
  EXPECT_PIXEL_AT(at(off, 60, 32), kGreen);
  EXPECT_PIXEL_AT(at(off, 32, 8), kBlack);  // the mark is gone, the box shows

  // Controls outlive the parts that show their values.
  destroyImmediate(fill->gameObject());
  destroyImmediate(toggle->graphic.get()->gameObject());
  slider->setValue(2);
  toggle->setIsOn(true);
  EXPECT_PIXEL_AT(at(picture(), 60, 32), kBlack);
}

}  // namespace
}  // namespace rendertest
