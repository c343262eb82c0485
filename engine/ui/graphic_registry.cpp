#include "engine/ui/graphic_registry.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

GraphicRegistry::GraphicRegistry(Engine& engine) : engine_(engine) {
  hook_ = engine_.addFrameHook(FramePhase::Render, [this] { rebuildDirty(); });
}

GraphicRegistry::~GraphicRegistry() {
  engine_.removeFrameHook(hook_);
}

void GraphicRegistry::add(Graphic* g) {
  for (auto& r : graphics_)
    if (r.get() == g) return;
  graphics_.emplace_back(g);
}

void GraphicRegistry::remove(Graphic* g) {
  std::erase_if(graphics_, [g](const Ref<Graphic>& r) { return !r || r.get() == g; });
}

std::vector<Graphic*> GraphicRegistry::graphics() const {
  std::vector<Graphic*> out;
  for (auto& r : graphics_)
    if (r) out.push_back(r.get());
  return out;
}

void GraphicRegistry::rebuildDirty() {
  for (Graphic* g : graphics())
    if (g->verticesDirty()) g->rebuild();
}

}  // namespace engine::ui
