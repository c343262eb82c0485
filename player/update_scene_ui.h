#pragma once
// Scene data of the scene "Update": the dialog hierarchy under "UIRoot" that
// ConnectRes finds by path, the frame-rate meter's label, and the object that
// carries the update controller. Header-only so tests build the same scene.
//
//   UIRoot
//     FpsCanvas                      canvas, scaler (1080 x 2340, follows the height)
//       Fps / Text                   frame-rate meter and its label
//       ResConnectInfo / content
//         BGImage / Image            background (image, S_BGImage)
//         CC                         S_CC: the six dialogs, hidden
//           NetError FixError WriteError ResLoad LowQuality ForceUpdate
//             Title, Content (texts), OK (image, child Text)
//         CB                         S_CB: bottom views, hidden
//           Loading: Slider (child Fill), TextDesc, TextProgress, TextSize
//           Connecting: Text
//           Progressing: Back, ProgressImage (filled image), Text
//
// The look (colours, text placement) is authored here too; drawn, it shows
// light dialogs with a blue OK button over a dark background.
//   Updater                          CanvasMatch over FpsCanvas's scaler
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/ui.h"
#include "quality/CanvasMatch.h"
#include "quality/S_Anchors.h"
#include "quality/S_BGImage.h"

namespace player {

struct UpdateSceneUI {
  engine::GameObject* uiRoot = nullptr;
  engine::GameObject* fps = nullptr;      // gets the frame-rate meter; its child 0 is the label
  engine::GameObject* updater = nullptr;  // gets the update controller
  S_BGImage* background = nullptr;
  CanvasMatch* canvasMatch = nullptr;
};

namespace update_scene_detail {

using namespace engine;
using namespace engine::ui;

inline RectTransform* node(const std::string& name, Transform* parent) {
  return static_cast<RectTransform*>(
      GameObject::createWithTransform<RectTransform>(name, parent)->transform());
}

inline RectTransform* stretched(const std::string& name, Transform* parent) {
  auto* rt = node(name, parent);
  rt->setAnchors({0, 0}, {1, 1});
  rt->setSizeDelta({0, 0});
  rt->setAnchoredPosition({0, 0});
  return rt;
}

inline RectTransform* placed(const std::string& name, Transform* parent, Vector2 pos,
                             Vector2 size) {
  auto* rt = node(name, parent);
  rt->setSizeDelta(size);
  rt->setAnchoredPosition(pos);
  return rt;
}

constexpr Color kBackground{0.11f, 0.14f, 0.22f, 1};
constexpr Color kPanel{0.94f, 0.94f, 0.96f, 1};
constexpr Color kInk{0.12f, 0.12f, 0.16f, 1};
constexpr Color kButton{0.18f, 0.46f, 0.86f, 1};
constexpr Color kLight{1, 1, 1, 1};
constexpr Color kTrack{0.26f, 0.28f, 0.34f, 1};
constexpr Color kFill{0.30f, 0.76f, 0.42f, 1};

inline Text* text(const std::string& name, Transform* parent, Vector2 pos, Vector2 size,
                  Color colour = kLight, TextAnchor anchor = TextAnchor::MiddleCenter) {
  auto* t = placed(name, parent, pos, size)->gameObject()->addComponent<Text>();
  t->raycastTarget = false;  // labels never catch touches
  t->setFont(makeFont("update_font"));
  t->setColor(colour);
  t->alignment = anchor;
  return t;
}

// A white square with corners rounded to `radius` texels (edges smoothed), sliced so that the
// corners keep their size on panels of any size.
inline SpritePtr roundedSprite(const std::string& name, int radius) {
  const int size = radius * 2 + 2;
  auto texture = std::make_shared<Texture2D>(size, size, Rgba32{255, 255, 255, 0});
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float cx = std::clamp(x + 0.5f, float(radius), float(size - radius));
      float cy = std::clamp(y + 0.5f, float(radius), float(size - radius));
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float a = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
      texture->setPixel(x, y, {255, 255, 255, static_cast<uint8_t>(std::lround(a * 255))});
    }
  auto sprite = makeSprite(name, texture);
  float r = static_cast<float>(radius);
  sprite->border = {r, r, r, r};
  return sprite;
}

inline Image* slicedImage(GameObject* go, SpritePtr sprite, Color colour) {
  auto* image = go->addComponent<Image>();
  image->type = Image::Type::Sliced;
  image->setSprite(std::move(sprite));
  image->setColor(colour);
  return image;
}

// A bar of `size` with its track; the fill's horizontal anchors show the value.
inline Image* bar(const std::string& name, Transform* parent, Vector2 size) {
  auto* rt = placed(name, parent, {0, 0}, size);
  auto* track = rt->gameObject()->addComponent<Image>();
  track->setColor(kTrack);
  track->raycastTarget = false;
  return track;
}

// `okLabel`: a label authored in the scene, for the one dialog whose OK label
// the start-up strings do not fill.
inline void dialog(const std::string& name, Transform* parent, const std::string& okLabel = "") {
  auto* panel = placed(name, parent, {0, 0}, {860, 560});
  // The panel catches touches so nothing behind a dialog can be pressed.
  slicedImage(panel->gameObject(), roundedSprite("dialog_panel", 28), kPanel);
  text("Title", panel, {0, 220}, {800, 80}, kInk)->fontSize = 40;
  text("Content", panel, {0, 40}, {800, 260}, kInk)->fontSize = 32;
  auto* ok = placed("OK", panel, {0, -200}, {320, 110});
  slicedImage(ok->gameObject(), roundedSprite("button_ok", 20), kButton);
  auto* label = text("Text", ok, {0, 0}, {320, 110});
  label->fontSize = 36;
  label->setText(okLabel);
  panel->gameObject()->setActive(false);
}

}  // namespace update_scene_detail

inline UpdateSceneUI buildUpdateSceneUI() {
  using namespace update_scene_detail;
  UpdateSceneUI out;
  out.uiRoot = GameObject::create("UIRoot");

  auto* canvasRt = node("FpsCanvas", out.uiRoot->transform());
  auto* canvasGo = canvasRt->gameObject();
  canvasGo->addComponent<Canvas>();
  auto* scaler = canvasGo->addComponent<CanvasScaler>();
  scaler->referenceResolution = {1080, 2340};
  scaler->matchWidthOrHeight = 1;

  auto* fps = node("Fps", canvasRt);
  fps->setAnchors({0, 1}, {0, 1});
  fps->setPivot({0, 1});
  fps->setSizeDelta({200, 50});
  fps->setAnchoredPosition({10, -10});
  text("Text", fps, {0, 0}, {200, 50}, kLight, TextAnchor::UpperLeft)->fontSize = 24;
  out.fps = fps->gameObject();

  auto* info = stretched("ResConnectInfo", canvasRt);
  auto* content = stretched("content", info);

  auto* bg = stretched("BGImage", content);
  auto* bgImageRt = stretched("Image", bg);
  auto* bgImage = bgImageRt->gameObject()->addComponent<Image>();
  bgImage->raycastTarget = false;
  bgImage->setSprite(makeSprite("update_bg", makeTexture("update_bg", 1080, 2340)));
  bgImage->setColor(kBackground);
  out.background = bgImageRt->gameObject()->addComponent<S_BGImage>();

  auto* cc = placed("CC", content, {0, 0}, {1080, 2340});
  for (const char* name : {"NetError", "WriteError", "ResLoad", "LowQuality", "ForceUpdate"})
    dialog(name, cc);
  dialog("FixError", cc, "OK");
  cc->gameObject()->addComponent<S_CC>();

  auto* cb = node("CB", content);
  cb->setAnchors({0, 0}, {1, 0});
  cb->setPivot({0.5f, 0});
  cb->setSizeDelta({0, 420});
  cb->setAnchoredPosition({0, 0});

  auto* loading = stretched("Loading", cb);
  auto* sliderTrack = bar("Slider", loading, {900, 40});
  sliderTrack->setSprite(makeSprite("slider_back"));
  auto* slider = sliderTrack->gameObject()->addComponent<Slider>();
  slider->setInteractable(false);
  auto* sliderFill = stretched("Fill", sliderTrack->transform());
  sliderFill->gameObject()->addComponent<Image>()->setColor(kFill);
  sliderFill->gameObject()->getComponent<Image>()->raycastTarget = false;
  slider->fillRect = sliderFill;
  slider->setValueWithoutNotify(0);
  text("TextDesc", loading, {0, 80}, {900, 50})->fontSize = 28;
  text("TextProgress", loading, {380, -60}, {140, 50}, kLight, TextAnchor::MiddleRight)->fontSize =
      28;
  text("TextSize", loading, {-200, -60}, {500, 50}, kLight, TextAnchor::MiddleLeft)->fontSize = 28;
  loading->gameObject()->setActive(false);

  auto* connecting = stretched("Connecting", cb);
  text("Text", connecting, {0, 0}, {900, 60})->fontSize = 32;
  connecting->gameObject()->setActive(false);

  auto* progressing = stretched("Progressing", cb);
  bar("Back", progressing, {900, 40});
  auto* barRt = placed("ProgressImage", progressing, {0, 0}, {900, 40});
  auto* barImage = barRt->gameObject()->addComponent<Image>();
  barImage->type = Image::Type::Filled;
  barImage->raycastTarget = false;
  barImage->setColor(kFill);
  barImage->setSprite(makeSprite("progress_fill", makeTexture("progress_fill", 900, 40)));
  barImage->setFillAmount(0);
  text("Text", progressing, {0, 60}, {300, 50})->fontSize = 28;
  progressing->gameObject()->setActive(false);
  cb->gameObject()->addComponent<S_CB>();

  out.updater = GameObject::create("Updater");
  out.canvasMatch = out.updater->addComponent<CanvasMatch>();
  out.canvasMatch->mCanvas.emplace_back(scaler);
  return out;
}

}  // namespace player
