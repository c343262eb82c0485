#pragma once
// Frame-rate meter: counts frames over an interval and writes the rate into
// the text label on its scene object's first child. The label shows only
// while `GlobalUtil::Fps()` is on; the rate is measured either way.
#include <string>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

class FpsMgr : public engine::Component {
 public:
  static FpsMgr* Instance() { return s_Instance.get(); }

  // Shows or hides the label's scene object; nothing when there is no label.
  void ShowFps(bool show);

  // The label: the first child's scene object (its text component when the UI
  // toolkit is present) and the text last written to it.
  engine::Ref<engine::GameObject> label;
  std::string labelText;

  float updateInterval = 1;
  double lastInterval = 0;
  int frames = 0;
  float mFPS = 30;

 protected:
  void start() override;
  void update() override;

 private:
  void SetLabelText(std::string text);
  engine::Ref<engine::Component> labelTextComponent_;
  static inline engine::Ref<FpsMgr> s_Instance;
};
