#include "engine/core/random.h"

#include <random>

#include "engine/core/engine.h"

namespace engine {

namespace {

struct RandomState {
  explicit RandomState(Engine&) : generator(std::random_device{}()) {}
  std::mt19937 generator;
};

RandomState& state() {
  return Engine::current().service<RandomState>();
}

}  // namespace

void Random::initState(unsigned seed) {
  state().generator.seed(seed);
}

float Random::value() {
  auto& g = state().generator;
  return static_cast<float>(static_cast<double>(g() - g.min()) / double(g.max() - g.min()));
}

float Random::range(float min, float max) {
  return min + (max - min) * value();
}

}  // namespace engine
