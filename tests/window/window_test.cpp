// The desktop window: frames shown scaled into it, the engine's own GPU context
// kept, mouse buttons reported in frame pixels, no display and a second window refused.
#include "engine/window/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "render/render_fixture.h"
#include "support/virtual_display.h"

namespace {

using namespace engine;

// Sets (or, with nullopt, clears) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool near(XRgb c, int r, int g, int b) {
  return std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3;
}

// Polls `fn` for up to two seconds of the window system's own pace.
template <class Fn>
bool eventually(Fn fn) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!fn()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Bitmap halves(int w, int h, Rgba32 top, Rgba32 bottom) {
  Bitmap b(w, h, bottom);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w; ++x) b.set(x, y, top);
  return b;
}

class WindowTest : public rendertest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(display.ok()) << display.error();
    env.emplace("DISPLAY", display.name());
  }
  void TearDown() override {
    env.reset();
    RenderTest::TearDown();
  }
  VirtualDisplay display{320, 240};
  std::optional<ScopedEnv> env;
};

TEST_F(WindowTest, ShowsEachFrameTheRightWayUpAndLeavesTheEngineItsContext) {
  // The engine's GPU objects exist before the window does and are used again after each show.
  Camera* camera = addCamera();
  RenderPipeline::current().render();
  std::string error;
  auto window = Window::open("frames", 64, 128, error);
  ASSERT_TRUE(window) << error;
  EXPECT_TRUE(RenderDevice::get().isCurrent());
  unsigned long xw = display.findWindow("frames", 5);
  ASSERT_NE(xw, 0u);
  int w = 0, h = 0;
  display.windowSize(xw, w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 128);

  window->show(halves(64, 128, {255, 0, 0, 255}, {0, 0, 255, 255}));
  EXPECT_TRUE(eventually([&] { return near(display.pixel(xw, 32, 16), 255, 0, 0); }));
  EXPECT_TRUE(near(display.pixel(xw, 32, 112), 0, 0, 255));
  EXPECT_TRUE(RenderDevice::get().isCurrent());

  camera->backgroundColor = {0, 1, 0, 1};
  RenderPipeline::current().render();
  EXPECT_PIXEL(RenderPipeline::current().screen()->readPixels(), 32, 32, (Rgba32{0, 255, 0, 255}));

  window->show(halves(64, 128, {255, 255, 0, 255}, {255, 255, 0, 255}));
  EXPECT_TRUE(eventually([&] { return near(display.pixel(xw, 32, 112), 255, 255, 0); }));
}

TEST_F(WindowTest, AFrameTooBigForTheScreenIsHalvedAndClicksComeBackInFramePixels) {
  std::string error;
  auto window = Window::open("clicks", 200, 400, error);  // the screen is 320 x 240
  ASSERT_TRUE(window) << error;
  unsigned long xw = display.findWindow("clicks", 5);
  ASSERT_NE(xw, 0u);
  int w = 0, h = 0;
  display.windowSize(xw, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 200);
  window->show(Bitmap(200, 400, {255, 255, 255, 255}));

  display.click(xw, 25, 50);
  std::vector<PointerButtonEvent> events;
  EXPECT_TRUE(eventually([&] {
    for (auto& e : window->poll()) events.push_back(e);
    return events.size() >= 2;
  }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].down);
  EXPECT_FALSE(events[1].down);
  for (auto& e : events) {
    // A quarter across, a quarter down: y counts up from the frame's bottom row.
    EXPECT_NEAR(e.screenPoint.x, 50, 2);
    EXPECT_NEAR(e.screenPoint.y, 300, 2);
  }

  EXPECT_FALSE(window->closeRequested());
  display.close(xw);
  EXPECT_TRUE(eventually([&] {
    window->poll();
    return window->closeRequested();
  }));
}

TEST_F(WindowTest, WithoutADisplayOrWithAWindowOpenAlreadyNoWindowOpens) {
  std::string error;
  {
    ScopedEnv noX("DISPLAY", std::nullopt), noWayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(Window::open("none", 64, 64, error));
    EXPECT_EQ(error, "no display: DISPLAY is not set");
  }
  auto first = Window::open("first", 64, 64, error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(Window::open("second", 64, 64, error));
  EXPECT_EQ(error, "a window is open already");
  first.reset();
  EXPECT_TRUE(RenderDevice::get().isCurrent());
  EXPECT_TRUE(Window::open("again", 64, 64, error)) << error;
}

}  // namespace
