#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/game_object.h"

namespace engine {

namespace {
std::vector<Renderer*>& enabledRenderers() {
  static std::vector<Renderer*> list;
  return list;
}
}  // namespace

Renderer::~Renderer() {
  std::erase(enabledRenderers(), this);
}

void Renderer::onEnable() {
  auto& list = enabledRenderers();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Renderer::onDisable() {
  std::erase(enabledRenderers(), this);
}

const std::vector<Renderer*>& Renderer::all() {
  return enabledRenderers();
}

Bounds Renderer::bounds() {
  Mesh* m = meshFor(nullptr);
  if (!m) return {transform()->position(), {}};
  return drawsInWorldSpace() ? m->bounds()
                             : m->bounds().transformed(transform()->localToWorldMatrix());
}

Mesh* MeshRenderer::meshFor(const Camera*) {
  auto* f = gameObject()->getComponent<MeshFilter>();
  return f && f->sharedMesh && !f->sharedMesh->destroyed() ? f->sharedMesh.get() : nullptr;
}

}  // namespace engine
