/*
 * Keeps the quality names, the quality level and the shader LOD cap in a service of the current
 * engine, while enabled volumes sit in one static list shared by the whole process. The quality
 * setters keep the level a valid index into a list of names that is never empty.
 */
#include "engine/render_settings.h"

#include <algorithm>
#include <limits>

#include "engine/engine.h"

namespace engine {

namespace {

struct RenderSettingsState {
  explicit RenderSettingsState(Engine&) {}
  std::vector<std::string> qualityNames{"Low", "Mid", "High"};
  int qualityLevel = 2;
  int globalMaximumLOD = std::numeric_limits<int>::max();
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
  // One name must remain, or the clamp below would get an upper bound of -1, under its lower
  // bound. With level 2 and two new names, the level becomes 1.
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

int Shader::globalMaximumLOD() {
  return state().globalMaximumLOD;
}

void Shader::setGlobalMaximumLOD(int lod) {
  state().globalMaximumLOD = lod;
}

namespace {
std::vector<Volume*>& enabledVolumes() {
  static std::vector<Volume*> list;
  return list;
}
}  // namespace

Volume::~Volume() {
  // Covers a volume destroyed while still enabled, whose pointer would otherwise dangle in the
  // list.
  std::erase(enabledVolumes(), this);
}

void Volume::onEnable() {
  auto& list = enabledVolumes();
  // Enabling twice keeps one entry at its first position.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Volume::onDisable() {
  std::erase(enabledVolumes(), this);
}

const std::vector<Volume*>& Volume::all() {
  return enabledVolumes();
}

VolumeComponent* VolumeProfile::find(const std::string& name) const {
  for (auto& c : components)
    if (c->name() == name) return c.get();
  return nullptr;
}

}  // namespace engine
