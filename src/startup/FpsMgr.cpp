#include "startup/FpsMgr.h"

#include <cmath>

#include "base/GlobalUtil.h"
#include "engine/core/engine.h"

#include "engine/ui/image.h"

void FpsMgr::start() {
  s_Instance = this;
  GlobalUtil::FpsListener = [](bool show) {
    if (FpsMgr* meter = FpsMgr::Instance()) meter->ShowFps(show);
  };
  lastInterval = engine::time().realtimeSinceStartup;
  frames = 0;
  if (transform()->childCount() > 0) {
    engine::GameObject* child = transform()->child(0)->gameObject();
    label = child;
    labelTextComponent_ = child->getComponent<engine::ui::Text>();
  }
  ShowFps(GlobalUtil::Fps());
}

void FpsMgr::update() {
  ++frames;
  double now = engine::time().realtimeSinceStartup;
  if (lastInterval + updateInterval < now) {
    // Dividing by the time really elapsed, not by updateInterval, keeps late frames honest: 45
    // frames in 1.5 s give 30.
    float fps = static_cast<float>(frames / (now - lastInterval));
    SetLabelText(GlobalUtil::ToText(std::floor(fps * 100.0f) * 0.01f));
    mFPS = fps;
    frames = 0;
    lastInterval = now;
  }
}

void FpsMgr::ShowFps(bool show) {
  if (engine::GameObject* go = label.get()) go->setActive(show);
}

void FpsMgr::SetLabelText(std::string text) {
  labelText = std::move(text);
  if (auto* t = dynamic_cast<engine::ui::Text*>(labelTextComponent_.get())) t->setText(labelText);
}
