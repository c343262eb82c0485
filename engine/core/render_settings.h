#pragma once
// Render settings the system switches at run time: the quality-level index
// and post-processing volumes. The global maximum shader level of detail that
// goes with a quality level is the renderer's (Shader::globalMaximumLOD in
// engine/render/shader.h; no limit until set).
//
// The quality levels and the global shader LOD belong to the current engine
// (engine/core/engine.h), so every engine starts from the defaults below. Volumes
// are ordinary components: a scene object carries a `Volume`, whose profile
// holds named effect components that can be switched on and off.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace engine {

class QualitySettings {
 public:
  // The presets behind the indices, authored with the project; three by default.
  static const std::vector<std::string>& names();
  static void setNames(std::vector<std::string> names);
  // Index into names(); 2 ("High") until set. An index outside the presets is clamped.
  static int getQualityLevel();
  static void setQualityLevel(int index, bool applyExpensiveChanges = true);
};

// One effect of a post-processing profile ("Bloom", "Vignette", "Tonemapping"...).
class VolumeComponent {
 public:
  explicit VolumeComponent(std::string name) : name_(std::move(name)) {}
  virtual ~VolumeComponent() = default;
  const std::string& name() const { return name_; }
  bool active = true;

 private:
  std::string name_;
};

class VolumeProfile {
 public:
  VolumeComponent* add(const std::string& name) {
    components.push_back(std::make_unique<VolumeComponent>(name));
    return components.back().get();
  }
  // The first component with exactly this name, or null.
  VolumeComponent* find(const std::string& name) const;
  std::vector<std::unique_ptr<VolumeComponent>> components;
};

// A post-processing volume on a scene object.
class Volume : public Component {
 public:
  bool isGlobal = true;
  float weight = 1;
  float priority = 0;
  // Shared with every volume that uses the same profile asset.
  std::shared_ptr<VolumeProfile> sharedProfile = std::make_shared<VolumeProfile>();
  // The profile this volume renders with (the shared one, as profiles are not copied here).
  VolumeProfile* profile() const { return sharedProfile.get(); }
  ~Volume() override;
  // Enabled volumes, in enable order.
  static const std::vector<Volume*>& all();

 protected:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace engine
