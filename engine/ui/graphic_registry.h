#pragma once
// The engine service that knows every enabled graphic: the event system
// raycasts against them, and in the render phase of each frame the graphics
// whose vertices are dirty rebuild their meshes.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"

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
  // Enable order -> graphic, and graphic -> its place: adding and removing
  // stay cheap with many thousands of graphics.
  std::map<uint64_t, Ref<Graphic>> graphics_;
  std::unordered_map<const Graphic*, uint64_t> places_;
  uint64_t next_ = 0;
};

}  // namespace engine::ui
