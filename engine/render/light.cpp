#include "engine/render/light.h"

#include <algorithm>

#include "engine/engine.h"

namespace engine {

namespace {
std::vector<Light*>& enabledLights() {
  static std::vector<Light*> list;
  return list;
}
struct Lightmaps {
  explicit Lightmaps(Engine&) {}
  std::vector<LightmapData> list;
};
}  // namespace

Light::~Light() {
  std::erase(enabledLights(), this);
}

void Light::onEnable() {
  auto& list = enabledLights();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Light::onDisable() {
  std::erase(enabledLights(), this);
}

Light* Light::main() {
  for (Light* l : enabledLights())
    if (l->isActiveAndEnabled() && l->type == LightType::Directional) return l;
  return nullptr;
}

std::vector<LightmapData>& LightmapSettings::lightmaps() {
  return Engine::current().service<Lightmaps>().list;
}

}  // namespace engine
