#pragma once
// Random numbers of the current engine. Each engine has its own generator,
// seeded from the system until `initState` sets a seed, so a test can replay
// the same sequence.
namespace engine {

class Random {
 public:
  static void initState(unsigned seed);
  // A float in [min, max], both ends included (min and max may come in either order).
  static float range(float min, float max);
  // A float in [0, 1].
  static float value();
};

}  // namespace engine
