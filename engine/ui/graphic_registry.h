#pragma once
// The engine service that knows every enabled graphic: the event system
// raycasts against them, and in the render phase of each frame the graphics
// whose vertices are dirty rebuild their meshes.
#include <vector>

#include "engine/object.h"

namespace engine {
class Engine;
}

namespace engine::ui {

class Graphic;

class GraphicRegistry {
 public:
  explicit GraphicRegistry(Engine& engine);
  ~GraphicRegistry();
  GraphicRegistry(const GraphicRegistry&) = delete;
  GraphicRegistry& operator=(const GraphicRegistry&) = delete;

  void add(Graphic* g);
  void remove(Graphic* g);
  // Live enabled graphics, in the order they were enabled.
  std::vector<Graphic*> graphics() const;
  void rebuildDirty();

 private:
  Engine& engine_;
  int hook_ = 0;
  std::vector<Ref<Graphic>> graphics_;
};

}  // namespace engine::ui
