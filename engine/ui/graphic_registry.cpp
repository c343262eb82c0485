/*
 * Keeps the enabled graphics in enable order and rebuilds the dirty ones in each render phase.
 * places_ maps a graphic to its number in graphics_, so both maps must change together.
 */
#include "engine/ui/graphic_registry.h"

#include "engine/core/engine.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

GraphicRegistry::GraphicRegistry(Engine& engine) : engine_(engine) {
  // The hook captures `this`, which is why the destructor has to remove it.
  hook_ = engine_.addFrameHook(FramePhase::Render, [this] { rebuildDirty(); });
}

GraphicRegistry::~GraphicRegistry() {
  engine_.removeFrameHook(hook_);
}

void GraphicRegistry::add(Graphic* g) {
  if (!g) return;
  auto [place, fresh] = places_.try_emplace(g, next_);
  if (!fresh) {
    auto it = graphics_.find(place->second);
    if (it != graphics_.end() && it->second.get() == g) return;  // already listed
    // A graphic gone without being removed left its address behind.
    if (it != graphics_.end()) graphics_.erase(it);
    place->second = next_;
  }
  // Uses the number just stored in places_, then advances; numbers are not reused, so a graphic
  // enabled again goes last.
  graphics_.emplace(next_++, g);
}

void GraphicRegistry::remove(Graphic* g) {
  auto it = places_.find(g);
  if (it == places_.end()) return;
  graphics_.erase(it->second);
  places_.erase(it);
}

std::vector<Graphic*> GraphicRegistry::graphics() const {
  std::vector<Graphic*> out;
  out.reserve(graphics_.size());
  for (auto& [order, r] : graphics_)
    if (r) out.push_back(r.get());
  return out;
}

void GraphicRegistry::rebuildDirty() {
  // Loops over a copy, so a rebuild may add or remove graphics without upsetting the iteration.
  for (Graphic* g : graphics())
    if (g->verticesDirty()) g->rebuild();
}

}  // namespace engine::ui
