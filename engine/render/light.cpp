/*
 * Keeps enabled lights in a shared set, from which main() picks the first active directional one,
 * and gives each engine its own lightmap list.
 */
#include "engine/render/light.h"

#include <algorithm>

#include "engine/core/enabled_set.h"
#include "engine/core/engine.h"

namespace engine {

namespace {
struct Lightmaps {
  explicit Lightmaps(Engine&) {}
  std::vector<LightmapData> list;
};
}  // namespace

Light::~Light() {
  // A light destroyed without onDisable() must not leave its pointer in the set.
  EnabledSet<Light>::remove(this);
}

void Light::onEnable() {
  EnabledSet<Light>::add(this);
}

void Light::onDisable() {
  EnabledSet<Light>::remove(this);
}

Light* Light::main() {
  for (Light* l : EnabledSet<Light>::all())
    if (l->isActiveAndEnabled() && l->type == LightType::Directional) return l;
  return nullptr;
}

std::vector<LightmapData>& LightmapSettings::lightmaps() {
  return Engine::current().service<Lightmaps>().list;
}

}  // namespace engine
