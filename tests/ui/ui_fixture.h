#pragma once
// A canvas over a 1080 x 2340 screen, and helpers to build UI elements on it.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui.h"

namespace uitest {

using namespace engine;
using namespace engine::ui;

class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    canvasGo = GameObject::createWithTransform<RectTransform>("Canvas");
    canvas = canvasGo->addComponent<Canvas>();
  }

  // A rectangle of the given size centred at (x, y) relative to the parent's centre.
  static RectTransform* rectAt(const std::string& name, Transform* parent, float x, float y,
                               float w, float h) {
    auto* go = GameObject::createWithTransform<RectTransform>(name, parent);
    auto* rt = static_cast<RectTransform*>(go->transform());
    rt->setSizeDelta({w, h});
    rt->setAnchoredPosition({x, y});
    return rt;
  }
  template <class G>
  G* graphicAt(const std::string& name, Transform* parent, float x, float y, float w, float h) {
    return rectAt(name, parent, x, y, w, h)->gameObject()->template addComponent<G>();
  }
  Transform* root() { return canvasGo->transform(); }
  EventSystem& events() { return e.service<EventSystem>(); }
  // Screen point at (x, y) relative to the screen centre.
  static Vector2 at(float x, float y) { return {540 + x, 1170 + y}; }

  Engine e;
  GameObject* canvasGo;
  Canvas* canvas;
};

}  // namespace uitest
