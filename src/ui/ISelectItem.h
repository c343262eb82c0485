#pragma once
// Carried by item views that offer a selection: the game logic calls
// onSelectItem with the selected data, whatever its type.
#include <any>
#include <functional>

#include "engine/core/component.h"

class ISelectItem : public engine::Component {
 public:
  std::function<void(const std::any&)> onSelectItem;
};
