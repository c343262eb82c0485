// Rendering a camera into a UI image, look-at, spinning and moving helpers,
// and the transform and random-number calls they stand on.
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/ui/rect_transform.h"
#include "render/CameraExtend.h"
#include "render/LookAtCamera.h"
#include "render/Move.h"
#include "render/RTHelper.h"
#include "render/RotateByAxis.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(TransformTurnTest, LookAtFacesTheTargetAndKeepsItsRotationOnTheSamePoint) {
  Engine e;
  Transform* t = GameObject::create("Eye")->transform();
  t->setPosition({1, 2, 3});
  // Seen from the eye, the targets lie along +z, along -x, straight up and on a slant. Straight up
  // is the hard one: the view direction is parallel to the up axis, yet the right vector must
  // still be level.
  struct Case {
    Vector3 target;
  } cases[] = {{{1, 2, 10}}, {{-4, 2, 3}}, {{1, 9, 3}}, {{3, 0, 0}}};
  for (auto c : cases) {
    t->lookAt(c.target);
    expectNear(t->forward(), (c.target - Vector3{1, 2, 3}).normalized());
    EXPECT_NEAR(t->right().y, 0, 1e-4) << "no roll";
  }
  Quaternion kept = t->rotation();
  // The eye's own position gives no direction to face, so the rotation must stay exactly as it
  // was.
  t->lookAt(Vector3{1, 2, 3});
  EXPECT_EQ(t->rotation(), kept);
}

TEST(TransformTurnTest, RotateTurnsAboutOwnOrWorldAxes) {
  Engine e;
  Transform* t = GameObject::create("Spun")->transform();
  t->setRotation(Quaternion::euler(0, 90, 0));  // forward is world +x
  // Forward is +x and the turn is about -z, so 90 degrees takes forward to -y.
  t->rotate({1, 0, 0}, 90, Space::Self);        // about its own right (world -z)
  expectNear(t->forward(), {0, -1, 0});
  t->setRotation(Quaternion::euler(0, 90, 0));
  // The same angle about world x leaves forward alone, since it lies on that axis, and tips up
  // from +y to +z.
  t->rotate({1, 0, 0}, 90, Space::World);
  expectNear(t->forward(), {1, 0, 0});
  expectNear(t->up(), {0, 0, 1});
}

TEST(RandomTest, ASeedReplaysTheSameValuesWithinTheRange) {
  Engine e;
  Random::initState(7);
  std::vector<float> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random::range(-0.4f, 0.4f));
  // Seeding again restarts the sequence, so the 50 values must match exactly, without a tolerance.
  Random::initState(7);
  for (float v : first) EXPECT_EQ(Random::range(-0.4f, 0.4f), v);
  for (float v : first) {
    EXPECT_GE(v, -0.4f);
    EXPECT_LE(v, 0.4f);
  }
  // An empty range returns its only value.
  EXPECT_EQ(Random::range(2, 2), 2);
}

class RenderTextureHelperTest : public RenderTest {
 protected:
  ui::RawImage* addImage() {
    GameObject* go = GameObject::createWithTransform<ui::RectTransform>("Image");
    return go->addComponent<ui::RawImage>();
  }
};

TEST_F(RenderTextureHelperTest, ACameraRendersIntoTheImagesTexture) {
  Camera* cam = addCamera("Model camera");
  cam->backgroundColor = {0, 0, 1, 1};
  addCube("Model", {0, 0, 0}, unlit({1, 0, 0, 1}), 2);
  ui::RawImage* image = addImage();
  // One call adds an RTHelper to the camera's object and hands its texture to both the camera and
  // the image, so the three must agree on the same pointer.
  CameraExtend::SetupRenderTexture(cam, image, 32, 16, 0, 1);
  auto* helper = cam->gameObject()->getComponent<RTHelper>();
  ASSERT_NE(helper, nullptr);
  ASSERT_NE(helper->mRenderTexture, nullptr);
  EXPECT_EQ(image->texture(), helper->mRenderTexture);
  EXPECT_EQ(cam->targetTexture(), helper->mRenderTexture);
  EXPECT_TRUE(image->gameObject()->activeSelf());
  RenderPipeline::current().render();
  Bitmap b = helper->mRenderTexture->readPixels();
  EXPECT_EQ(b.width, 32);
  // The target is 32 by 16, so its centre, where the cube is, is pixel (16, 8).
  EXPECT_PIXEL(b, 16, 8, kRed);
  EXPECT_PIXEL(b, 1, 1, kClear);

  // A new size reuses the held texture until it is released.
  RenderTexturePtr held = helper->mRenderTexture;
  // The second call stores the new size in the same helper but keeps the 32-wide texture. The 16
  // takes effect only when ReleaseRT is followed by CreateRT.
  CameraExtend::SetupRenderTexture(cam, image, 16, 16, 0, 1);
  EXPECT_EQ(helper->mRenderTexture, held);
  EXPECT_EQ(cam->gameObject()->getComponents<RTHelper>().size(), 1u);
  helper->ReleaseRT();
  EXPECT_EQ(image->texture(), nullptr) << "the image must not show a pooled texture";
  EXPECT_EQ(cam->targetTexture(), nullptr);
  helper->CreateRT(1);
  EXPECT_EQ(helper->mRenderTexture->width, 16);

  // Disabling the helper must hand its texture back to the pool, which the count of temporaries in
  // use confirms.
  helper->setEnabled(false);
  EXPECT_EQ(helper->mRenderTexture, nullptr);
  EXPECT_EQ(RenderTexture::temporaryStats().inUse, 0);
}

TEST_F(RenderTextureHelperTest, MissingPartsAndImpossibleSizesMakeNoTexture) {
  CameraExtend::SetupRenderTexture(nullptr, addImage(), 32, 32, 0, 1);  // nothing happens
  Camera* cam = addCamera();
  // Without an image the helper is still added and remembers the size, but it creates no texture.
  CameraExtend::SetupRenderTexture(cam, nullptr, 32, 24, 0, 1);
  auto* helper = cam->gameObject()->getComponent<RTHelper>();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->mWidth, 32);
  EXPECT_EQ(helper->mHeight, 24);
  EXPECT_EQ(helper->mRenderTexture, nullptr);

  ui::RawImage* image = addImage();
  // Zero width, negative height and a width of 1048576 are each refused with a log line. The image
  // is switched on all the same.
  for (auto [w, h] : {std::pair{0, 32}, {32, -1}, {1 << 20, 4}}) {
    // A fresh capture for each size makes sure the message comes from this call and not from an
    // earlier one.
    LogCapture log;
    CameraExtend::SetupRenderTexture(cam, image, w, h, 0, 1);
    EXPECT_EQ(helper->mRenderTexture, nullptr);
    EXPECT_TRUE(log.contains("RTHelper: no render texture")) << w << "x" << h;
    EXPECT_TRUE(image->gameObject()->activeSelf());
  }
}

class MotionTest : public ::testing::Test {
 protected:
  Engine engine_;  // virtual clock, 1/30 s frames
  static constexpr float kDt = 1.0f / 30.0f;
};

TEST_F(MotionTest, LookAtCameraFacesTheMainCamera) {
  GameObject* cam = GameObject::create("Main");
  // The board is given no camera, so the tag is what leads LookAtCamera to this one.
  cam->setTag("MainCamera");
  cam->transform()->setPosition({0, 3, -4});
  cam->addComponent<Camera>();
  GameObject* board = GameObject::create("Board");
  board->addComponent<LookAtCamera>();
  engine_.runFrame();
  expectNear(board->transform()->forward(), Vector3{0, 3, -4}.normalized());
  // On the camera's own position there is no direction to face, so the next frame must leave the
  // rotation untouched.
  board->transform()->setPosition({0, 3, -4});
  Quaternion kept = board->transform()->rotation();
  engine_.runFrame();
  EXPECT_EQ(board->transform()->rotation(), kept);
}

TEST_F(MotionTest, RotateByAxisSpinsAboutTheChosenAxes) {
  // The chosen axes are added and normalised: x and z give (1, 0, 1) / 1.414, or 0.7071 each. With
  // none chosen the axis is zero and the object must not turn.
  struct Case {
    bool x, y, z, closewise;
    Vector3 axis;
  } cases[] = {{false, false, false, false, {0, 0, 0}},
               {true, false, true, false, {0.70710678f, 0, 0.70710678f}},
               {false, true, false, true, {0, 1, 0}},
               {false, true, false, false, {0, 1, 0}}};
  for (auto c : cases) {
    GameObject* go = GameObject::create("Spinner");
    auto* spin = go->addComponent<RotateByAxis>();
    spin->x = c.x, spin->y = c.y, spin->z = c.z, spin->closewise = c.closewise;
    expectNear(spin->Axis(), c.axis);
    engine_.runFrame();
    // One frame turns the object by 10 * speed / 30 degrees, positive when closewise is set and
    // negative otherwise.
    float degrees = 10 * spin->speed * kDt * (c.closewise ? 1 : -1);
    Quaternion want = c.axis.length() > 0 ? Quaternion::angleAxis(degrees, c.axis) : Quaternion{};
    Quaternion got = go->transform()->rotation();
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1 instead of the components.
    EXPECT_NEAR(std::abs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1,
                1e-5);
    destroyImmediate(go);
  }
}

TEST_F(MotionTest, MoveGoesToTheFirstPointThenTheSecond) {
  GameObject* go = GameObject::create("Mover");
  // A start away from the origin shows that pos1 and pos2 are offsets from it: the targets become
  // (1, 0, 1) and (1, 0, -1).
  go->transform()->setPosition({1, 0, 0});
  auto* move = go->addComponent<Move>();
  move->pos1 = {0, 0, 1};
  move->pos2 = {0, 0, -1};
  move->speed = 3;
  float step = 3 * kDt;
  std::vector<Vector3> legEnds;
  // The legs are 1, 2 and 2 units long at 0.1 a frame, about 50 frames. The cap of 120 keeps the
  // loop finite if a leg never ends.
  for (int i = 0; i < 120 && legEnds.size() < 3; ++i) {
    engine_.runFrame();
    if (!move->_moveing) legEnds.push_back(go->transform()->position());
  }
  ASSERT_EQ(legEnds.size(), 3u);
  Vector3 targets[] = {{1, 0, 1}, {1, 0, -1}, {1, 0, 1}};
  // A leg may stop up to one step short of its target or past it, hence the tolerance of 0.1.
  for (int i = 0; i < 3; ++i) EXPECT_LE((legEnds[i] - targets[i]).length(), step + 1e-4f) << i;
}

TEST_F(MotionTest, MoveWithoutSpeedNeverEndsAndAZeroOffsetEndsAtOnce) {
  GameObject* still = GameObject::create("Still");
  // Its speed is left at the default, which does not move it, so the leg of 5 units stays open.
  auto* stuck = still->addComponent<Move>();
  stuck->pos1 = {0, 0, 5};
  GameObject* here = GameObject::create("Here");
  auto* quick = here->addComponent<Move>();
  // pos1 is left at zero, so the first target is the starting point and the leg ends in the first
  // frame, with the index still at 0.
  quick->pos2 = {0, 0, 5};
  quick->speed = 1;
  engine_.runFrame();
  EXPECT_FALSE(quick->_moveing);
  EXPECT_EQ(quick->_targetPosIndex, 0);
  for (int i = 0; i < 30; ++i) engine_.runFrame();
  EXPECT_TRUE(stuck->_moveing);
  EXPECT_EQ(still->transform()->position(), (Vector3{0, 0, 0}));
}

}  // namespace
}  // namespace rendertest
