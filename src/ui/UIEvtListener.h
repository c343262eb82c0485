#pragma once
// Turns the pointer events of a UI element into one click callback for the
// game logic, with a 0.1 s click debounce in game time, an optional click
// sound and an optional press-scale effect.
#include <functional>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/handlers.h"

class UIPlaySound;
class UIButtonScale;

class UIEvtListener : public engine::Component,
                      public engine::ui::IPointerClickHandler,
                      public engine::ui::IPointerDownHandler,
                      public engine::ui::IPointerUpHandler {
 public:
  std::function<void(engine::GameObject*)> onClick;
  float buttonCD = 0;
  bool PointUpClick = false;
  engine::Ref<UIPlaySound> sound;
  engine::Ref<UIButtonScale> bs;

  // The listener on `go`, added first if there is none.
  static UIEvtListener* Get(engine::GameObject* go);

  void onPointerClick(engine::ui::PointerEventData& e) override;
  void onPointerDown(engine::ui::PointerEventData& e) override;
  void onPointerUp(engine::ui::PointerEventData& e) override;

 protected:
  void onDestroy() override;
};
