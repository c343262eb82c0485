#pragma once
// A graphic that draws nothing but still takes pointer hits over its
// rectangle: an invisible touch catcher. Its rebuild requests do nothing, so
// the toolkit never builds a mesh for it.
#include <vector>

#include "engine/ui/graphic.h"

class UINoDrawingRayCast : public engine::ui::Graphic {
 public:
  void setMaterialDirty() override {}
  void setVerticesDirty() override {}
  void onFillVBO(std::vector<engine::ui::UIVertex>& vbo) override { vbo.clear(); }
};
