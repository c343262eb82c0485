// The planar reflection: what its camera sees, how it is set up and torn
// down, and what it leaves behind in the pool and the globals.
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/render/draw.h"
#include "render/KernelLoops.h"
#include "render/PlannarReflection.h"
#include "render/RenderShaders.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

// Also the layer that the reflector toggles in its camera's mask. The cubes stay on layer 0.
constexpr int kWaterLayer = 4;
constexpr Rgba32 kBlue{0, 0, 255, 255};

class PlanarReflectionTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // Has to run before a test looks up Custom/PlannarReflection or Hidden/GaussianBlur by name.
    RegisterRenderShaders();
    // Renderer 2 is the one reflection cameras use.
    RenderPipelineAsset asset;
    // Three entries make index 2 valid. With a shorter list, the reflection camera would fall back
    // to renderer 0 with a warning.
    asset.renderers = {{"default", {}}, {"unused", {}}, {"reflection", {}}};
    RenderPipeline::current().setAsset(std::move(asset));
    main_ = addCamera("Main Camera", {0, 1.5f, -5});
    // The tag is what makes this camera trigger a reflection; a camera without it renders none.
    main_->gameObject()->setTag("MainCamera");
    // From a height of 1.5 with a 12 degree pitch, the view axis meets the water about 7 units
    // ahead, near z = 2, so the water and the cubes around the origin are both in view.
    main_->transform()->setRotation(Quaternion::euler(12, 0, 0));
    main_->backgroundColor = {0.5f, 0.5f, 0.5f, 1};
  }
  // The water: a 40-unit plane through the origin on its own layer.
  PlannarReflection* addWater(bool withRenderer = true) {
    GameObject* go = GameObject::create("Water");
    go->setLayer(kWaterLayer);
    go->transform()->setLocalScale({40, 1, 40});
    if (withRenderer) {
      go->addComponent<MeshFilter>()->sharedMesh = Mesh::plane();
      auto m = Material::create(Shader::find("Custom/PlannarReflection"));
      // A black base colour, so that colour seen on the surface comes from the reflection.
      m->setColor("_Color", {0, 0, 0, 1});
      go->addComponent<MeshRenderer>()->setSharedMaterial(m);
    }
    auto* r = go->addComponent<PlannarReflection>();
    r->mCullingMask = 1;  // layer 0, where the cubes are
    // At full scale the reflection has the size of the screen, so positions are compared at the
    // same precision in both.
    r->mTextureScale = 1;
    return r;
  }
  // Where a world point shows in a texture laid over the main camera's view.
  std::pair<int, int> pixelOf(Vector3 world, const Bitmap& b) const {
    Vector3 v = main_->worldToViewportPoint(world);
    // Viewport y grows upwards and bitmap rows grow downwards, hence the flip: y = 0.75 in a
    // 64-pixel bitmap gives 64 - 1 - 48 = row 15.
    return {static_cast<int>(v.x * b.width), b.height - 1 - static_cast<int>(v.y * b.height)};
  }
  // True if some pixel within one pixel of (x, y) is near `want`.
  static bool around(const Bitmap& b, std::pair<int, int> at, Rgba32 want) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int x = at.first + dx, y = at.second + dy;
        // The bounds are checked before the pixel is read, so a point near the edge or outside the
        // bitmap, or an empty bitmap, simply gives no match.
        if (x >= 0 && y >= 0 && x < b.width && y < b.height && near(b.at(x, y), want, 8))
          return true;
      }
    return false;
  }
  Bitmap reflection(PlannarReflection* r) {
    RenderPipeline::current().render();
    // A non-fatal check, because ASSERT_NE cannot be used in a function that returns a value. If
    // the texture is missing, callers get an empty bitmap and carry on.
    EXPECT_NE(r->mReflectionTex, nullptr);
    return r->mReflectionTex ? r->mReflectionTex->readPixels() : Bitmap();
  }

  Camera* main_ = nullptr;
};

TEST_F(PlanarReflectionTest, ACubeAboveTheWaterShowsAtItsMirrorImage) {
  PlannarReflection* water = addWater();
  addCube("Red", {0, 1, 0}, unlit({1, 0, 0, 1}), 0.6f);
  Bitmap b = reflection(water);
  EXPECT_EQ(b.width, 64);
  // The water is at y = 0, so the cube at y = 1 has its image at y = -1. The check at y = 1 that
  // follows catches a texture that merely repeats the main view.
  EXPECT_TRUE(around(b, pixelOf({0, -1, 0}, b), kRed)) << "no red at the mirror image";
  EXPECT_FALSE(around(b, pixelOf({0, 1, 0}, b), kRed)) << "red where the cube itself is";
  // The surface shows it there too.
  Bitmap screen = RenderPipeline::current().screen()->readPixels();
  EXPECT_TRUE(around(screen, pixelOf({0, -1, 0}, screen), kRed));
}

TEST_F(PlanarReflectionTest, TheUndersideIsWhatTheMirrorShows) {
  PlannarReflection* water = addWater();
  // A blue cube with a thin white cap the main camera looks down on.
  addCube("Blue", {0, 1, 0}, unlit({0, 0, 1, 1}), 0.6f);
  addCube("White cap", {0, 1.31f, 0}, unlit({1, 1, 1, 1}), 0.6f)
      ->transform()
      ->setLocalScale({0.9f, 0.05f, 0.9f});
  Bitmap screen = renderScreen();
  // Shows that the cap is really drawn. Without this, a missing cap would also give the count of
  // zero below.
  EXPECT_TRUE(around(screen, pixelOf({0, 1.32f, 0}, screen), {255, 255, 255, 255}));
  Bitmap b = water->mReflectionTex->readPixels();
  EXPECT_TRUE(around(b, pixelOf({0, -1, 0}, b), kBlue));
  int white = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) white += near(b.at(x, y), {255, 255, 255, 255}, 30);
  EXPECT_EQ(white, 0);
}

TEST_F(PlanarReflectionTest, TheObliqueProjectionClipsWhatLiesUnderTheWater) {
  PlannarReflection* water = addWater();
  // The cube's top is at y = -0.9, so all of it is under the water. Without clipping, its mirror
  // image would appear above the surface, at y = 1.2.
  addCube("Sunk", {0, -1.2f, 0}, unlit({1, 0, 0, 1}), 0.6f);
  for (bool oblique : {false, true}) {
    SCOPED_TRACE(oblique);
    water->mObliqueMatrix = oblique;
    Bitmap b = reflection(water);
    // Both values are tested on the same scene: the cube must show with the plain projection and
    // vanish with the oblique one, so the clipping is what removes it.
    EXPECT_EQ(around(b, pixelOf({0, 1.2f, 0}, b), kRed), !oblique);
  }
}

TEST_F(PlanarReflectionTest, APlaneBeyondTheFarPlaneKeepsTheLastProjection) {
  PlannarReflection* water = addWater();
  RenderPipeline::current().render();
  Camera* mirror = water->mReflectionCamera.get();
  ASSERT_NE(mirror, nullptr);
  Matrix4x4 kept = mirror->projectionMatrix();
  // The oblique option has not been set at this point, so the mirror camera simply takes over the
  // main camera's projection.
  EXPECT_EQ(kept, main_->projectionMatrix());
  water->mObliqueMatrix = true;
  // The changed field of view tells "kept" from "copied again": had the skipped update still
  // copied the main projection, the comparison below would see the new angle.
  main_->setFieldOfView(40);
  main_->setFarClipPlane(1);  // the water is 1.5 below the camera
  RenderPipeline::current().render();
  EXPECT_EQ(mirror->projectionMatrix(), kept);
  // With the water inside the range again, the projection is updated, so the earlier skip does not
  // stick.
  main_->setFarClipPlane(100);
  RenderPipeline::current().render();
  EXPECT_NE(mirror->projectionMatrix(), kept);
}

TEST_F(PlanarReflectionTest, TheReflectionRendersAtLodZeroWithCullingInvertedAndRestoresBoth) {
  PlannarReflection* water = addWater();
  auto lit = Material::create(Shader::find("Lit"));
  lit->setColor("_Color", {1, 0, 0, 1});
  addCube("Lit", {0, 1, 0}, lit, 0.6f);
  // A limit other than 0, so the check after the render can tell a restored value from one left at
  // the reflection's 0.
  Shader::setGlobalMaximumLOD(300);
  Bitmap b = reflection(water);
  EXPECT_EQ(Shader::globalMaximumLOD(), 300);
  // Mirroring reverses the winding of triangles, so culling is inverted while the reflection
  // renders. Left inverted, it would make later cameras drop front faces.
  EXPECT_FALSE(invertCulling());
  EXPECT_TRUE(around(b, pixelOf({0, -1, 0}, b), kRed)) << "the LOD 0 program is the colour alone";
  Bitmap screen = RenderPipeline::current().screen()->readPixels();
  auto at = pixelOf({0, 1, 0}, screen);
  // The same cube in the same frame is darker on the screen, so the lower LOD applied to the
  // reflection and not to the main view.
  EXPECT_LT(screen.at(at.first, at.second).r, 128) << "the main view is lit (ambient only)";
  // A front face seen in the mirror is drawn: with culling not inverted it would be dropped.
  EXPECT_GT(RenderPipeline::current().stats(water->mReflectionCamera.get()).drawn, 0);
}

TEST_F(PlanarReflectionTest, TheMaskTogglesTheReflectorsOwnLayer) {
  PlannarReflection* water = addWater();
  // The layer's bit is flipped, not cleared: mask 0 on layer 4 becomes 16, while 17 on layer 4
  // becomes 1. Each result follows from the case's own mask, so the flip starts from mCullingMask
  // every time and does not build up on the camera. Layer 31 needs the unsigned shift.
  struct Case {
    uint32_t mask;
    int layer;
    uint32_t want;
  } cases[] = {{0, 4, 1u << 4}, {(1u << 4) | 1u, 4, 1u}, {0, 31, 1u << 31}, {~0u, 31, ~0u >> 1}};
  for (auto c : cases) {
    water->mCullingMask = c.mask;
    water->gameObject()->setLayer(c.layer);
    water->UpdateReflectionCamera(main_);
    EXPECT_EQ(water->mReflectionCamera->cullingMask, c.want) << c.mask << " at " << c.layer;
  }
}

TEST_F(PlanarReflectionTest, TheTextureIsAFractionOfTheCameraAndNeverEmpty) {
  PlannarReflection* water = addWater();
  // 0.3 * 1280 = 384 and 0.3 * 720 = 216. The one-pixel-wide target below would give 0.3, which is
  // raised to 1, and a scale of zero is raised to 1 as well.
  water->mTextureScale = 0.3f;
  main_->setTargetTexture(std::make_shared<RenderTexture>(1280, 720));
  water->UpdateReflectionCamera(main_);
  EXPECT_EQ(water->mReflectionTex->width, 384);
  EXPECT_EQ(water->mReflectionTex->height, 216);
  main_->setTargetTexture(std::make_shared<RenderTexture>(1, 64));
  water->UpdateReflectionCamera(main_);
  EXPECT_EQ(water->mReflectionTex->width, 1);
  water->mTextureScale = 0;
  water->UpdateReflectionCamera(main_);
  EXPECT_EQ(water->mReflectionTex->height, 1);

  // Sizes end up between 1 and the maximum, here 16384: -2 * 64 = -128 gives 1, and 1e30 gives the
  // maximum. Converting NaN, infinity or an out-of-range float to int is undefined in C++, so the
  // limits have to be applied before the conversion.
  struct Case {
    float scale;
    int pixels, want;
  } cases[] = {{0.3f, 1280, 384},
               {std::numeric_limits<float>::quiet_NaN(), 64, 1},
               {-2, 64, 1},
               {1e30f, 64, 16384},
               {std::numeric_limits<float>::infinity(), 64, 16384}};
  for (auto c : cases)
    EXPECT_EQ(PlannarReflection::ReflectionSize(c.scale, c.pixels, 16384), c.want) << c.scale;
}

TEST_F(PlanarReflectionTest, BlurWithoutIterationsIsABilinearCopyAndSmallDivisorsCountAsOne) {
  PlannarReflection* water = addWater();
  // Red follows x, green follows y and blue alternates from texel to texel, so a shift or filter
  // of even part of a texel changes the result.
  Bitmap pattern(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      pattern.set(x, y, {uint8_t(x * 16), uint8_t(y * 32), uint8_t((x + y) % 2 * 255), 255});
  auto tex = std::make_shared<Texture2D>(16, 8);
  tex->setPixels(pattern);
  auto src = RenderTexture::getTemporary(16, 8, 16);
  blit(tex, src);
  auto mat = Material::create(Shader::find("Hidden/GaussianBlur"));
  mat->enableKeyword("PLANNAR_REFLECTION_BLUR");
  struct Case {
    // Divisors 0 and -1 behave like 1 and keep 16 by 8. A divisor of 32 would give less than one
    // pixel in both directions, which is raised to 1 by 1.
    int iterations, downSample, wantW, wantH;
  } cases[] = {{0, 1, 16, 8}, {0, 0, 16, 8}, {0, -1, 16, 8}, {1, 32, 1, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.downSample);
    auto out = water->GassionBlur(mat, src, c.iterations, 0.6f, c.downSample);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, c.wantW);
    EXPECT_EQ(out->height, c.wantH);
    if (c.wantW == 16) {
      EXPECT_EQ(out->readPixels().pixels, pattern.pixels);
    }
    // The result is a pooled temporary that the caller gives back. The source is left to the
    // caller too, which is why the loop can pass the same one every time.
    RenderTexture::releaseTemporary(out);
  }
  // Without a material the source itself is returned, so a caller must not release both as if they
  // were two textures.
  EXPECT_EQ(water->GassionBlur(nullptr, src, 1, 0.6f, 1), src);
  water->GassionBlur(mat, src, 2, 0.6f, 1).swap(src);
  // The spread grows between iterations: after two iterations that began with 0.6, the last value
  // set on the material is 1.6.
  EXPECT_FLOAT_EQ(mat->getFloat(water->mReflectionBlurSpreadPropertID), 1.6f);
  RenderTexture::releaseTemporary(src);
}

TEST_F(PlanarReflectionTest, OnlyTheMainCameraTriggersAReflection) {
  PlannarReflection* water = addWater();
  main_->gameObject()->setTag("Untagged");
  addCamera("Other", {0, 2, -5});
  RenderPipeline::current().render();
  EXPECT_EQ(water->mReflectionTex, nullptr);
  EXPECT_FALSE(water->CameraValid(nullptr));
  // The reflector itself is still enabled, so it is the lack of a tagged camera that kept the
  // texture from being made.
  EXPECT_TRUE(water->EnabledReflection());
}

TEST_F(PlanarReflectionTest, TheBlurredReflectionMakesNothingNewAfterTheSecondFrame) {
  PlannarReflection* water = addWater();
  water->mGassionBlur = true;
  water->mGassionMat = Material::create(Shader::find("Hidden/GaussianBlur"));
  water->mGassionMat->enableKeyword("PLANNAR_REFLECTION_BLUR");
  addCube("Red", {0, 1, 0}, unlit({1, 0, 0, 1}), 0.6f);
  // Two frames let the pool fill with the sizes the reflection and its blur need. After that,
  // temporaries must be reused, so the created count stands still.
  for (int i = 0; i < 2; ++i) engine_->runFrame();
  long created = RenderTexture::temporaryStats().created;
  for (int i = 0; i < 4; ++i) engine_->runFrame();
  EXPECT_EQ(RenderTexture::temporaryStats().created, created);
  // The texture shown on the water is the one still held between frames; the unblurred image and
  // the intermediate steps are back in the pool.
  EXPECT_EQ(RenderTexture::temporaryStats().inUse, 1);
  EXPECT_EQ(water->mReflectionTex->descriptor().depthBufferBits, 0) << "the blurred texture";
}

TEST_F(PlanarReflectionTest, DisablingPoolsTheTextureAndDropsTheCameraAndEnablingRebuilds) {
  PlannarReflection* water = addWater();
  MaterialPtr surface = water->getComponent<Renderer>()->sharedMaterial();
  RenderPipeline::current().render();
  // This reference turns false once the camera is destroyed, which is how the test sees the
  // teardown from outside the component.
  Ref<Camera> first = water->mReflectionCamera;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->gameObject()->hideFlags(), 61u);
  // Disabled for the same reason as the inner camera in the nesting test: the reflector renders
  // it, and the frame must not render it a second time by itself.
  EXPECT_FALSE(first->enabled());
  EXPECT_EQ(first->gameObject()->getComponent<CameraPipelineSettings>()->rendererIndex, 2);
  EXPECT_EQ(first->gameObject()->name(), "Water_ReflectCamera");

  water->setEnabled(false);
  EXPECT_FALSE(first);
  EXPECT_EQ(water->mReflectionTex, nullptr);
  EXPECT_EQ(water->mReflectionMat, nullptr);
  EXPECT_EQ(RenderTexture::temporaryStats().inUse, 0);
  // The material outlives the disabled component, so its reference has to be cleared as well; the
  // pool may give that texture to another user.
  EXPECT_EQ(surface->getTexture(water->mReflectionTexturePropertID), nullptr)
      << "the surface must not show a pooled texture";
  RenderPipeline::current().render();  // unhooked: nothing rebuilt
  EXPECT_FALSE(water->mReflectionCamera);

  water->setEnabled(true);
  RenderPipeline::current().render();
  EXPECT_TRUE(water->mReflectionCamera);
  EXPECT_NE(surface->getTexture(water->mReflectionTexturePropertID), nullptr);

  // A scene change that took the hidden camera with it: the next render builds another.
  destroyImmediate(water->mReflectionCamera->gameObject());
  RenderPipeline::current().render();
  EXPECT_TRUE(water->mReflectionCamera);
}

TEST_F(PlanarReflectionTest, AReflectorWithoutAMaterialLogsOnceAndRendersNothing) {
  LogCapture log;
  PlannarReflection* bare = addWater(false);
  // Three renders meet the same missing renderer, but one line is expected, so the component has
  // to remember that it has already reported it.
  for (int i = 0; i < 3; ++i) RenderPipeline::current().render();
  EXPECT_EQ(bare->mReflectionTex, nullptr);
  int lines = 0;
  for (auto& t : log.texts())
    lines += t.find("has no renderer with a material") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST(ReflectionMathTest, TheMatrixMirrorsInThePlaneAndThePlaneMovesToCameraSpace) {
  Matrix4x4 r;
  PlannarReflection::CalculateReflectionMatrix(r, {0, 1, 0, -2});  // y = 2
  // The point lies 5 - 2 = 3 above the plane and lands 3 below it, at y = 2 - 3 = -1. x and z run
  // along the plane and do not change.
  Vector3 p = r.multiplyPoint({1, 5, 3});
  EXPECT_NEAR(p.x, 1, 1e-5);
  EXPECT_NEAR(p.y, -1, 1e-5);
  EXPECT_NEAR(p.z, 3, 1e-5);
  // The normal is scaled to unit length before it is used as a plane. The point at twice the
  // normal must map to its opposite, so the sum with the original is zero.
  Vector3 n = Vector3{1, 1, 1} * (1 / std::sqrt(3.0f));
  PlannarReflection::CalculateReflectionMatrix(r, {n.x, n.y, n.z, 0});
  Vector3 q = r.multiplyPoint(n * 2);
  EXPECT_NEAR((q + n * 2).length(), 0, 1e-5);

  Matrix4x4 shift = Matrix4x4::trs({0, -3, 0}, {}, {1, 1, 1});
  // The point comes second and the normal third. The shift takes (0, 1, 0) to (0, -2, 0), the
  // normal of length 2 is normalised to (0, 1, 0), and w is minus their dot product, 2.
  Vector4 plane = PlannarReflection::CameraSpacePlane(shift, {0, 1, 0}, {0, 2, 0});
  EXPECT_EQ(plane, (Vector4{0, 1, 0, 2}));  // y = -2 after the shift; no offset
  // A normal this short cannot be normalised and gives a zero plane, for which
  // calculateObliqueMatrix returns the projection unchanged.
  EXPECT_EQ(PlannarReflection::CameraSpacePlane(shift, {0, 1, 0}, {0, 1e-6f, 0}),
            (Vector4{0, 0, 0, 0}));
}

}  // namespace
}  // namespace rendertest
