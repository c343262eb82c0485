/*
 * Keeps the layer names in a single array indexed by layer number, which the setter, both lookups
 * and the reset all reach through one accessor that builds it on first use.
 */
#include "engine/core/layers.h"

#include <array>

#include "engine/core/log.h"

namespace engine {

namespace {

std::array<std::string, Layers::kCount>& names() {
  static std::array<std::string, Layers::kCount> table;
  return table;
}

}  // namespace

bool Layers::setName(int layer, std::string name) {
  if (layer < 0 || layer >= kCount) {
    Log::error("Layers: no layer " + std::to_string(layer) + " (0-31) to name " + name);
    return false;
  }
  names()[static_cast<size_t>(layer)] = std::move(name);
  return true;
}

int Layers::nameToLayer(std::string_view name) {
  // Unnamed layers hold an empty string, so without this check an empty name would match the first
  // of them.
  if (name.empty()) return -1;
  for (int i = 0; i < kCount; ++i)
    if (names()[static_cast<size_t>(i)] == name) return i;
  return -1;
}

const std::string& Layers::layerToName(int layer) {
  static const std::string none;
  if (layer < 0 || layer >= kCount) return none;
  return names()[static_cast<size_t>(layer)];
}

void Layers::clear() {
  for (auto& n : names()) n.clear();
}

}  // namespace engine
