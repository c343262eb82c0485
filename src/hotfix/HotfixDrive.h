#pragma once
// Hands every frame, after-frame step, pause or resume and the quit to the
// game's logic. Its object survives scene loads, so the logic keeps receiving
// frames after it loads scenes of its own.
#include "engine/core/component.h"

class HotfixDrive : public engine::Component {
 protected:
  void awake() override;
  void update() override;
  void lateUpdate() override;
  void onApplicationPause(bool paused) override;
  void onApplicationQuit() override;
};
