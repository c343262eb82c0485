#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/platform/desktop_platform.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/platform/java_bridge.h"

namespace {

using engine::JavaBridge;

TEST(DesktopJava, SystemToolAnswersFromTheProfileAndKeepsTheClipboard) {
  engine::DeviceProfile profile;
  profile.isSimulator = true;
  engine::registerDesktopJavaClasses(profile);
  const std::string cls = "com.bramley.kestrelplugin.systemtool.SystemTool";
  EXPECT_TRUE(JavaBridge::hasClass(cls));
  EXPECT_TRUE(JavaBridge::callStaticAs<bool>(cls, "getIsSimulator"));
  {
    engine::EngineOptions o;
    // The engine's profile says the opposite of the registered one, so the answer shows which of
    // the two is used: the engine's, as long as it lives.
    o.device.isSimulator = false;
    engine::Engine e(o);
    EXPECT_FALSE(JavaBridge::callStaticAs<bool>(cls, "getIsSimulator"));
    // The change is made after construction and still shows, so the value is read at the call and
    // not stored at registration.
    e.application().mutableDevice().isSimulator = true;
    EXPECT_TRUE(JavaBridge::callStaticAs<bool>(cls, "getIsSimulator"));
  }
  JavaBridge::callStatic(cls, "setClipboard", {std::string("邀请码 ABC")});
  EXPECT_EQ(JavaBridge::callStaticAs<std::string>(cls, "getClipboard"), "邀请码 ABC");
  // A missing argument and one of the wrong type both throw, and neither may touch the stored
  // text, as the read below confirms.
  EXPECT_THROW(JavaBridge::callStatic(cls, "setClipboard", {}), engine::JavaException);
  EXPECT_THROW(JavaBridge::callStatic(cls, "setClipboard", {42}), engine::JavaException);
  EXPECT_EQ(JavaBridge::callStaticAs<std::string>(cls, "getClipboard"), "邀请码 ABC");
  EXPECT_THROW(JavaBridge::callStatic(cls, "vibrate"), engine::JavaException);
}

class CameraTest : public ::testing::Test {
 protected:
  engine::Engine e;
  engine::Camera* makeCamera(const std::string& tag) {
    auto* go = engine::GameObject::create("cam");
    go->setTag(tag);
    return go->addComponent<engine::Camera>();
  }
};

TEST_F(CameraTest, MainIsTheFirstEnabledTaggedCamera) {
  EXPECT_EQ(engine::Camera::main(), nullptr);
  auto* other = makeCamera("Untagged");
  EXPECT_EQ(engine::Camera::main(), nullptr);
  auto* first = makeCamera("MainCamera");
  auto* second = makeCamera("MainCamera");
  EXPECT_EQ(engine::Camera::main(), first);
  // Disabling the component and deactivating its object each take a camera out of the search,
  // which then moves on to the next one.
  first->setEnabled(false);
  EXPECT_EQ(engine::Camera::main(), second);
  second->gameObject()->setActive(false);
  EXPECT_EQ(engine::Camera::main(), nullptr);
  // The tag counts as it is at the time of the lookup, so a camera retagged after creation is
  // found.
  other->gameObject()->setTag("MainCamera");
  EXPECT_EQ(engine::Camera::main(), other);
  engine::destroyImmediate(other->gameObject());
  EXPECT_EQ(engine::Camera::main(), nullptr);
}

TEST_F(CameraTest, WorldToViewportForAPerspectiveCamera) {
  auto* cam = makeCamera("MainCamera");
  cam->setFieldOfView(90);
  cam->setAspect(2);
  cam->transform()->setPosition({1, 2, 3});
  // With a 90° field of view the half height at depth 10 is 10 × tan(45°) = 10, and aspect 2 makes
  // the half width 20. The camera stands at (1, 2, 3), so world x = -19 is 20 to the left: 0.5 -
  // 20 / 40 = 0. The third viewport value is the depth, negative behind the camera.
  struct Case {
    engine::Vector3 world;
    engine::Vector3 viewport;
  } cases[] = {
      {{1, 2, 13}, {0.5f, 0.5f, 10}},   // straight ahead
      {{1, 12, 13}, {0.5f, 1, 10}},     // top edge: tan(45°) = 1
      {{-19, 2, 13}, {0, 0.5f, 10}},    // left edge: half width = 2 × 10
      {{21, -8, 13}, {1, 0, 10}},       // bottom right corner
      {{1, 2, -7}, {0.5f, 0.5f, -10}},  // behind
  };
  for (auto& c : cases) {
    auto v = cam->worldToViewportPoint(c.world);
    EXPECT_NEAR(v.x, c.viewport.x, 1e-5f);
    EXPECT_NEAR(v.y, c.viewport.y, 1e-5f);
    EXPECT_NEAR(v.z, c.viewport.z, 1e-5f);
  }
  // Turned to look along +x: a point ahead on x is in the middle, one on +z is to the left.
  cam->transform()->setRotation(engine::Quaternion::angleAxis(90, {0, 1, 0}));
  auto ahead = cam->worldToViewportPoint({11, 2, 3});
  EXPECT_NEAR(ahead.x, 0.5f, 1e-5f);
  EXPECT_NEAR(ahead.z, 10, 1e-4f);
  // This point is 10 ahead and 5 to the left, so x is 0.5 - 5 / 40 = 0.375.
  EXPECT_LT(cam->worldToViewportPoint({11, 2, 8}).x, 0.5f);
  // On the camera's plane the point is off screen.
  auto side = cam->worldToViewportPoint({1, 2, 8});
  // The depth here is about zero, so the division throws x far out to one side; rounding may
  // decide which, and both are accepted.
  EXPECT_TRUE(side.x < 0 || side.x > 1);
}

TEST_F(CameraTest, AspectFollowsTheScreen) {
  auto* cam = makeCamera("MainCamera");
  // 1000 / 500 gives 2. A set aspect overrides the screen's until resetAspect.
  e.application().setResolution(1000, 500, true);
  EXPECT_FLOAT_EQ(cam->aspect(), 2);
  cam->setAspect(0.5f);
  EXPECT_FLOAT_EQ(cam->aspect(), 0.5f);
  cam->resetAspect();
  EXPECT_FLOAT_EQ(cam->aspect(), 2);
}

}  // namespace
