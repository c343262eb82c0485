/*
 * Keeps the list of enabled renderers and works out their world bounds from the mesh that
 * meshFor() supplies.
 */
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/core/enabled_set.h"
#include "engine/core/game_object.h"

namespace engine {

// Leaves the list here as well, so that no pointer to a destroyed renderer stays in all().
Renderer::~Renderer() {
  EnabledSet<Renderer>::remove(this);
}

void Renderer::onEnable() {
  EnabledSet<Renderer>::add(this);
}

void Renderer::onDisable() {
  EnabledSet<Renderer>::remove(this);
}

const std::vector<Renderer*>& Renderer::all() {
  return EnabledSet<Renderer>::all();
}

Bounds Renderer::bounds() {
  Mesh* m = meshFor(nullptr);
  // With no mesh the bounds are just the object's position.
  if (!m) return {transform()->position(), {}};
  return drawsInWorldSpace() ? m->bounds()
                             : m->bounds().transformed(transform()->localToWorldMatrix());
}

Mesh* MeshRenderer::meshFor(const Camera*) {
  auto* f = gameObject()->getComponent<MeshFilter>();
  return f && f->sharedMesh && !f->sharedMesh->destroyed() ? f->sharedMesh.get() : nullptr;
}

}  // namespace engine
