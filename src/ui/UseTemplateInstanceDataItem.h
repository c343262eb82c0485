#pragma once
// A run-time copy of an override, with the references the game logic resolves.
#include "engine/core/object.h"
#include "engine/ui/assets.h"
#include "engine/ui/rect_transform.h"
#include "ui/TemplateInstanceDataItem.h"

class UseTemplateInstanceDataItem : public TemplateInstanceDataItem {
 public:
  engine::ui::SpritePtr sprite;
  engine::Ref<engine::ui::RectTransform> node;
};
