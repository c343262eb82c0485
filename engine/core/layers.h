#pragma once
// Layer names: one process-wide table of the 32 layers (0-31) a scene object
// can be on (GameObject::layer).
//
// The project names its layers once at start, before any scene is loaded (the
// player does so in player/layers.cpp); the table starts with every layer
// unnamed. Names are looked up exactly, case included; when two layers carry
// the same name, the lower number answers. Render culling masks use layer
// numbers only. Main thread only.
#include <string>
#include <string_view>

namespace engine {

class Layers {
 public:
  static constexpr int kCount = 32;

  // Names layer `layer`; an empty name leaves it unnamed. False (with a log
  // line) for a number outside 0-31.
  static bool setName(int layer, std::string name);
  // The layer carrying `name`, or -1 when none does (an empty name never matches).
  static int nameToLayer(std::string_view name);
  // The name of `layer`; empty when it is unnamed or out of range.
  static const std::string& layerToName(int layer);
  // Every layer unnamed again.
  static void clear();
};

}  // namespace engine
