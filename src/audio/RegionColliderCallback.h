#pragma once
// The slots through which region entries and exits reach the game's logic.
// Only characters count: objects on the layer named "Character", whose number
// is looked up once, on the class's first use (-1, and so no reports ever,
// when no layer carries that name then).
#include <cstdint>
#include <functional>

class RegionColliderCallback {
 public:
  using EnterCallback = std::function<void(uint32_t index)>;
  using ExitCallback = std::function<void()>;

  static inline EnterCallback _onTriggerEnterCallback;
  static inline ExitCallback _onTriggerExitCallback;
  static int CharacterLayer();

  // Stores both callbacks; a missing one clears its slot.
  static void RegCallback(EnterCallback enter, ExitCallback exit);
  // Each does nothing while its slot is empty. The calls go through a copy,
  // so a callback may replace or clear the slots while it runs.
  static void OnRegionEnter(uint32_t index);
  static void OnRegionExit();
};
