#pragma once
// Makes each canvas scaler follow the screen's width on screens wider (in
// aspect) than the design, and its height otherwise.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine::ui {
class CanvasScaler;
}

class CanvasMatch : public engine::Component {
 public:
  std::vector<engine::Ref<engine::ui::CanvasScaler>> mCanvas;

  void Match();
};
