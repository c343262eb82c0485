#include "engine/core/render_settings.h"

#include <algorithm>

#include "engine/core/enabled_set.h"
#include "engine/core/engine.h"

namespace engine {

namespace {

struct RenderSettingsState {
  explicit RenderSettingsState(Engine&) {}
  std::vector<std::string> qualityNames{"Low", "Mid", "High"};
  int qualityLevel = 2;
};

RenderSettingsState& state() {
  return Engine::current().service<RenderSettingsState>();
}

}  // namespace

const std::vector<std::string>& QualitySettings::names() {
  return state().qualityNames;
}

void QualitySettings::setNames(std::vector<std::string> names) {
  auto& s = state();
  s.qualityNames = std::move(names);
  if (s.qualityNames.empty()) s.qualityNames.push_back("Default");
  s.qualityLevel = std::clamp(s.qualityLevel, 0, static_cast<int>(s.qualityNames.size()) - 1);
}

int QualitySettings::getQualityLevel() {
  return state().qualityLevel;
}

void QualitySettings::setQualityLevel(int index, bool /*applyExpensiveChanges*/) {
  auto& s = state();
  s.qualityLevel = std::clamp(index, 0, static_cast<int>(s.qualityNames.size()) - 1);
}

Volume::~Volume() {
  EnabledSet<Volume>::remove(this);
}

void Volume::onEnable() {
  EnabledSet<Volume>::add(this);
}

void Volume::onDisable() {
  EnabledSet<Volume>::remove(this);
}

const std::vector<Volume*>& Volume::all() {
  return EnabledSet<Volume>::all();
}

VolumeComponent* VolumeProfile::find(const std::string& name) const {
  for (auto& c : components)
    if (c->name() == name) return c.get();
  return nullptr;
}

}  // namespace engine
