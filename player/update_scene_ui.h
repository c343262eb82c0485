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
//           Loading: Slider, TextDesc, TextProgress, TextSize
//           Connecting: Text
//           Progressing: ProgressImage (filled image), Text
//   Updater                          CanvasMatch over FpsCanvas's scaler
#include <string>

#include "engine/game_object.h"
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

inline Text* text(const std::string& name, Transform* parent, Vector2 pos, Vector2 size) {
  auto* t = placed(name, parent, pos, size)->gameObject()->addComponent<Text>();
  t->raycastTarget = false;  // labels never catch touches
  t->setFont(makeFont("update_font"));
  return t;
}

// `okLabel`: a label authored in the scene, for the one dialog whose OK label
// the start-up strings do not fill.
inline void dialog(const std::string& name, Transform* parent, const std::string& okLabel = "") {
  auto* panel = placed(name, parent, {0, 0}, {860, 560});
  // The panel catches touches so nothing behind a dialog can be pressed.
  panel->gameObject()->addComponent<Image>()->setSprite(makeSprite("dialog_panel"));
  text("Title", panel, {0, 220}, {800, 80})->fontSize = 40;
  text("Content", panel, {0, 40}, {800, 260})->fontSize = 32;
  auto* ok = placed("OK", panel, {0, -200}, {320, 110});
  ok->gameObject()->addComponent<Image>()->setSprite(makeSprite("button_ok"));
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
  text("Text", fps, {0, 0}, {200, 50})->fontSize = 24;
  out.fps = fps->gameObject();

  auto* info = stretched("ResConnectInfo", canvasRt);
  auto* content = stretched("content", info);

  auto* bg = stretched("BGImage", content);
  auto* bgImageRt = stretched("Image", bg);
  auto* bgImage = bgImageRt->gameObject()->addComponent<Image>();
  bgImage->raycastTarget = false;
  bgImage->setSprite(makeSprite("update_bg", makeTexture("update_bg", 1080, 2340)));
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
  auto* slider = placed("Slider", loading, {0, 0}, {900, 40});
  slider->gameObject()->addComponent<Image>()->setSprite(makeSprite("slider_back"));
  slider->gameObject()->addComponent<Slider>()->setInteractable(false);
  text("TextDesc", loading, {0, 80}, {900, 50});
  text("TextProgress", loading, {380, -60}, {140, 50});
  text("TextSize", loading, {-200, -60}, {500, 50});
  loading->gameObject()->setActive(false);

  auto* connecting = stretched("Connecting", cb);
  text("Text", connecting, {0, 0}, {900, 60});
  connecting->gameObject()->setActive(false);

  auto* progressing = stretched("Progressing", cb);
  auto* bar = placed("ProgressImage", progressing, {0, 0}, {900, 40});
  auto* barImage = bar->gameObject()->addComponent<Image>();
  barImage->type = Image::Type::Filled;
  barImage->raycastTarget = false;
  barImage->setSprite(makeSprite("progress_fill", makeTexture("progress_fill", 900, 40)));
  barImage->setFillAmount(0);
  text("Text", progressing, {0, 60}, {300, 50});
  progressing->gameObject()->setActive(false);
  cb->gameObject()->addComponent<S_CB>();

  out.updater = GameObject::create("Updater");
  out.canvasMatch = out.updater->addComponent<CanvasMatch>();
  out.canvasMatch->mCanvas.emplace_back(scaler);
  return out;
}

}  // namespace player
