// Camera matrices and the glm bridge: no GPU needed.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/glm_bridge.h"

namespace {

using namespace engine;

void expectNear(const Matrix4x4& a, const Matrix4x4& b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "m" << r << c;
}

Vector4 apply(const Matrix4x4& m, Vector3 p) {
  return m * Vector4{p.x, p.y, p.z, 1};
}

TEST(GlmBridge, RoundTripKeepsRowsAndColumnsAndProducts) {
  Matrix4x4 a = Matrix4x4::trs({1, 2, 3}, Quaternion::euler(10, 20, 30), {1, 2, 3});
  a.m[3][0] = 0.5f;  // a projective row, so a transposed storage would show
  Matrix4x4 b = Matrix4x4::trs({-4, 0, 1}, Quaternion::euler(-40, 5, 0), {2, 2, 2});
  expectNear(fromGlm(toGlm(a)), a);
  EXPECT_FLOAT_EQ(toGlm(a)[3][0], a.m[0][3]);  // glm: [column][row]
  expectNear(fromGlm(toGlm(a) * toGlm(b)), a * b, 1e-4f);
  expectNear(a.transpose().transpose(), a);
  EXPECT_EQ(a.row(3), (Vector4{0.5f, 0, 0, 1}));
  Vector3 p{1, -2, 0.5f};
  Vector3 affine = b.multiplyPoint3x4(p);
  Vector3 full = b.multiplyPoint(p);
  EXPECT_NEAR(affine.x, full.x, 1e-5f);
  EXPECT_NEAR(affine.z, full.z, 1e-5f);
}

class CameraMatrices : public ::testing::Test {
 protected:
  Engine engine_;
  Camera* camera_ = nullptr;
  void SetUp() override {
    GameObject* go = GameObject::create("Camera");
    go->transform()->setPosition({1, 2, -3});
    go->transform()->setRotation(Quaternion::euler(15, -25, 5));
    go->transform()->setLocalScale({2, 3, 4});  // ignored by the view
    camera_ = go->addComponent<Camera>();
    camera_->setAspect(1.5f);
  }
};

TEST_F(CameraMatrices, ProjectionOfTheViewAgreesWithViewportPoints) {
  Matrix4x4 vp = camera_->projectionMatrix() * camera_->worldToCameraMatrix();
  for (Vector3 p : {Vector3{0, 0, 5}, Vector3{3, -1, 10}, Vector3{-2, 4, 40}}) {
    Vector4 clip = apply(vp, p);
    Vector3 vpPoint = camera_->worldToViewportPoint(p);
    EXPECT_NEAR(0.5f + 0.5f * clip.x / clip.w, vpPoint.x, 1e-4f);
    EXPECT_NEAR(0.5f + 0.5f * clip.y / clip.w, vpPoint.y, 1e-4f);
    EXPECT_NEAR(-apply(camera_->worldToCameraMatrix(), p).z, vpPoint.z, 1e-4f);
  }
  // Looking down -z: a point ahead of the camera has a negative camera-space z.
  Vector3 ahead = camera_->position() + camera_->forward() * 10;
  EXPECT_NEAR(apply(camera_->worldToCameraMatrix(), ahead).z, -10, 1e-4f);
  // The camera's position comes back from the inverse view.
  Vector4 eye = camera_->worldToCameraMatrix().inverse().column(3);
  EXPECT_NEAR(eye.x, 1, 1e-4f);
  EXPECT_NEAR(eye.y, 2, 1e-4f);
  EXPECT_NEAR(eye.z, -3, 1e-4f);
}

TEST_F(CameraMatrices, SetMatricesHoldUntilReset) {
  Matrix4x4 custom = Matrix4x4::trs({5, 5, 5}, {}, {1, 1, 1});
  Matrix4x4 followed = camera_->worldToCameraMatrix();
  camera_->setWorldToCameraMatrix(custom);
  camera_->setProjectionMatrix(custom);
  camera_->transform()->setPosition({9, 9, 9});
  EXPECT_EQ(camera_->worldToCameraMatrix(), custom);
  EXPECT_EQ(camera_->projectionMatrix(), custom);
  camera_->resetWorldToCameraMatrix();
  camera_->resetProjectionMatrix();
  EXPECT_NE(camera_->worldToCameraMatrix(), followed);  // follows the moved transform
  EXPECT_NE(camera_->projectionMatrix(), custom);
}

TEST_F(CameraMatrices, ObliqueNearPlaneIsTheGivenPlane) {
  Matrix4x4 p = camera_->projectionMatrix();
  // Camera space looks down -z: the plane z = -4 with its normal towards the view (-z).
  Vector4 plane{0.2f, 0.1f, -1, -4};
  Matrix4x4 o = camera_->calculateObliqueMatrix(plane);
  for (int r : {0, 1, 3}) EXPECT_EQ(o.row(r), p.row(r)) << "row " << r;
  // A point on the plane lands at NDC z = -1.
  Vector3 on{1, 2, 0};
  on.z = -(plane.w + plane.x * on.x + plane.y * on.y) / plane.z;
  Vector4 c = apply(o, on);
  EXPECT_NEAR(c.z / c.w, -1, 1e-4f);
  // The camera's side of the plane is clipped, the far side kept.
  Vector4 cameraSide = apply(o, {0, 0, -2});
  Vector4 farSide = apply(o, {0, 0, -8});
  EXPECT_LT(cameraSide.z, -cameraSide.w);
  EXPECT_GE(farSide.z, -farSide.w);
  EXPECT_LE(farSide.z, farSide.w);
  // A zero plane gives no usable denominator: the projection unchanged.
  EXPECT_EQ(camera_->calculateObliqueMatrix({0, 0, 0, 0}), p);
}

TEST(Frustum, CullsOnlyBoxesWhollyOutside) {
  Matrix4x4 vp = fromGlm(glm::perspective(1.0f, 1.0f, 1.0f, 100.0f));  // looking down -z
  Frustum f = Frustum::fromMatrix(vp);
  struct Case {
    Bounds box;
    bool visible;
  } cases[] = {
      {{{0, 0, -10}, {1, 1, 1}}, true},     {{{0, 0, 10}, {1, 1, 1}}, false},  // behind
      {{{0, 0, -200}, {1, 1, 1}}, false},                                      // beyond far
      {{{0, 0, -100.5f}, {1, 1, 1}}, true},                                    // straddles far
      {{{100, 0, -10}, {1, 1, 1}}, false},                                     // aside
  };
  for (auto& c : cases)
    EXPECT_EQ(f.intersects(c.box), c.visible) << c.box.center.x << ", " << c.box.center.z;
}

}  // namespace
