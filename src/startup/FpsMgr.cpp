#include "startup/FpsMgr.h"

#include <cmath>

#include "engine/core/engine.h"
#include "startup/GlobalUtil.h"

#if __has_include("engine/ui/image.h")
#include "engine/ui/image.h"
#define KL_HAVE_UI_TEXT 1
#endif

void FpsMgr::start() {
  s_Instance = this;
  lastInterval = engine::time().realtimeSinceStartup;
  frames = 0;
  if (transform()->childCount() > 0) {
    engine::GameObject* child = transform()->child(0)->gameObject();
    label = child;
#ifdef KL_HAVE_UI_TEXT
    labelTextComponent_ = child->getComponent<engine::ui::Text>();
#endif
  }
  ShowFps(GlobalUtil::Fps());
}

void FpsMgr::update() {
  ++frames;
  double now = engine::time().realtimeSinceStartup;
  if (lastInterval + updateInterval < now) {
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
#ifdef KL_HAVE_UI_TEXT
  if (auto* t = dynamic_cast<engine::ui::Text*>(labelTextComponent_.get())) t->setText(labelText);
#endif
}
