#pragma once
// A small scene for GPU tests: an engine with rendering on and a 64 x 64
// screen, a camera at (0, 0, -5) looking along +z, helpers to add cubes.
// Every test ends with no GL error and no GPU object left once its engine is gone.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/device.h"
#include "engine/render/light.h"
#include "engine/render/pipeline.h"
#include "engine/render/renderer.h"
#include "player/demos/gpu_engine.h"
#include "support/gpu_leak_check.h"

namespace rendertest {

using namespace engine;

inline bool near(Rgba32 c, Rgba32 want, int tolerance = 3) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
         std::abs(c.b - want.b) <= tolerance && std::abs(c.a - want.a) <= tolerance;
}

inline std::string describe(Rgba32 c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ", " + std::to_string(c.a) + ")";
}

// On failure the image expression is evaluated again for the message, so a readPixels() call there
// reads twice. A braced colour needs parentheses around it, or its commas split the macro's
// arguments.
#define EXPECT_PIXEL(image, x, y, want)                   \
  EXPECT_TRUE(::rendertest::near((image).at(x, y), want)) \
      << "pixel (" << (x) << ", " << (y) << ") is " << ::rendertest::describe((image).at(x, y))

#define EXPECT_PIXEL_AT(colour, want) \
  EXPECT_TRUE(::rendertest::near(colour, want)) << "pixel is " << ::rendertest::describe(colour)

constexpr Rgba32 kRed{255, 0, 0, 255};
constexpr Rgba32 kBlack{0, 0, 0, 255};
// Matches the background that addCamera sets; change both together.
constexpr Rgba32 kClear{0, 0, 255, 255};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = std::make_unique<Engine>(player::gpuEngineOptions(64, 64)); }
  void TearDown() override {
    engine_.reset();
    leaks_.expectNothingLeft();
  }

  Camera* addCamera(const std::string& name = "Camera", Vector3 at = {0, 0, -5}) {
    GameObject* go = GameObject::create(name);
    go->transform()->setPosition(at);
    auto* c = go->addComponent<Camera>();
    c->backgroundColor = {0, 0, 1, 1};
    return c;
  }
  static MaterialPtr unlit(Color c) {
    auto m = Material::create(Shader::find("Unlit"));
    m->setColor("_Color", c);
    return m;
  }
  MeshRenderer* addCube(const std::string& name, Vector3 at, MaterialPtr material, float size = 1) {
    GameObject* go = GameObject::create(name);
    go->transform()->setPosition(at);
    go->addComponent<MeshFilter>()->sharedMesh = Mesh::cube(size);
    auto* r = go->addComponent<MeshRenderer>();
    r->setSharedMaterial(std::move(material));
    return r;
  }
  Bitmap renderScreen() {
    RenderPipeline::current().render();
    return RenderPipeline::current().screen()->readPixels();
  }

  testsupport::GpuLeakCheck leaks_;  // made with the test, before its engine
  std::unique_ptr<Engine> engine_;
};

}  // namespace rendertest
