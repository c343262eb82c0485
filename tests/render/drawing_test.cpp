// Drawing: what cameras put on screen and into target textures, culling by
// frustum and layer, and mirrored views with the invert-culling switch.
#include "engine/render/draw.h"
#include "engine/render/light.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using DrawingTest = RenderTest;

TEST_F(DrawingTest, RedCubeCoversTheCentreAndLeavesTheCornersClear) {
  addCamera();
  addCube("Cube", {0, 0, 0}, unlit({1, 0, 0, 1}));
  Bitmap screen = renderScreen();
  ASSERT_EQ(screen.width, 64);
  EXPECT_PIXEL(screen, 32, 32, kRed);
  EXPECT_PIXEL(screen, 1, 1, kClear);
  EXPECT_PIXEL(screen, 62, 62, kClear);
}

TEST_F(DrawingTest, ATargetTextureGetsTheImageAndTheScreenDoesNot) {
  Camera* cam = addCamera();
  auto target = std::make_shared<RenderTexture>(32, 16, 24);
  cam->setTargetTexture(target);
  EXPECT_EQ(cam->pixelWidth(), 32);
  EXPECT_FLOAT_EQ(cam->aspect(), 2.0f);
  addCube("Cube", {0, 0, 0}, unlit({1, 0, 0, 1}));
  Bitmap screen = renderScreen();
  Bitmap image = target->readPixels();
  EXPECT_PIXEL(image, 16, 8, kRed);
  EXPECT_PIXEL(image, 0, 0, kClear);
  EXPECT_PIXEL(screen, 32, 32, (Rgba32{0, 0, 0, 0}));
}

TEST_F(DrawingTest, CubesOutsideTheViewOrTheMaskAreNotDrawn) {
  Camera* cam = addCamera();
  addCube("Inside", {0, 0, 0}, unlit({1, 0, 0, 1}));
  addCube("Behind", {0, 0, -10}, unlit({0, 1, 0, 1}));
  addCube("Aside", {50, 0, 0}, unlit({0, 1, 0, 1}));
  MeshRenderer* layered = addCube("Layer 5", {0, 0, 0}, unlit({0, 1, 0, 1}), 2);
  layered->gameObject()->setLayer(5);
  cam->cullingMask = ~(1u << 5);
  Bitmap screen = renderScreen();
  EXPECT_PIXEL(screen, 32, 32, kRed);
  const CameraRenderStats& s = RenderPipeline::current().stats(cam);
  EXPECT_EQ(s.drawn, 1);
  EXPECT_EQ(s.culled, 2);

  cam->cullingMask = 0xFFFFFFFFu;
  screen = renderScreen();
  EXPECT_PIXEL(screen, 32, 32, (Rgba32{0, 255, 0, 255}));  // the big cube in front
}

// A cube whose +x face is red and the others dark, seen through a view
// mirrored left to right: with the switch on, the mirror image of the plain
// view; without it, the back faces (the cube's inside) and no red.
TEST_F(DrawingTest, AMirroredViewNeedsInvertCulling) {
  Camera* cam = addCamera("Camera", {0, 0, -5});
  GameObject* go = GameObject::create("Cube");
  go->transform()->setPosition({0.5f, 0, 0});
  auto mesh = Mesh::cube();
  // Sub-mesh 0: the +x face (the first face of the cube); sub-mesh 1: the rest.
  std::vector<uint32_t> all = mesh->triangles(0);
  mesh->setTriangles({all.begin(), all.begin() + 6}, 0);
  mesh->setTriangles({all.begin() + 6, all.end()}, 1);
  go->addComponent<MeshFilter>()->sharedMesh = mesh;
  auto* r = go->addComponent<MeshRenderer>();
  r->sharedMaterials = {unlit({1, 0, 0, 1}), unlit({0, 0.2f, 0, 1})};
  cam->transform()->setRotation(Quaternion::euler(0, -30, 0));  // sees the +x face
  cam->transform()->setPosition({3, 0, -5});

  Bitmap plain = renderScreen();
  int redPlain = 0;
  for (int x = 0; x < 64; ++x) redPlain += plain.at(x, 32).r > 200;
  ASSERT_GT(redPlain, 3);

  Matrix4x4 mirror;
  mirror.m[0][0] = -1;
  cam->setWorldToCameraMatrix(mirror * cam->worldToCameraMatrix());
  setInvertCulling(true);
  Bitmap mirrored = renderScreen();
  setInvertCulling(false);
  Bitmap inside = renderScreen();
  int redMirrored = 0, redInside = 0;
  for (int x = 0; x < 64; ++x) {
    redMirrored += mirrored.at(x, 32).r > 200;
    redInside += inside.at(x, 32).r > 200;
    EXPECT_EQ(mirrored.at(x, 32).r > 200, plain.at(63 - x, 32).r > 200) << "column " << x;
  }
  EXPECT_EQ(redMirrored, redPlain);
  EXPECT_EQ(redInside, 0) << "without the switch the far faces show";
}

TEST_F(DrawingTest, LitCubeTakesTheMainLight) {
  addCamera();
  auto lit = Material::create(Shader::find("Lit"));
  lit->setColor("_Color", {1, 1, 1, 1});
  addCube("Cube", {0, 0, 0}, lit);
  RenderPipeline::current().ambientLight = {0.2f, 0.2f, 0.2f, 1};
  Bitmap dark = renderScreen();
  EXPECT_PIXEL(dark, 32, 32, (Rgba32{51, 51, 51, 255}));
  GameObject* sun = GameObject::create("Sun");
  sun->transform()->setRotation(Quaternion::euler(0, 0, 0));  // shines along +z onto the -z face
  sun->addComponent<Light>()->color = {1, 0.5f, 0, 1};
  Bitmap lit1 = renderScreen();
  EXPECT_PIXEL(lit1, 32, 32, (Rgba32{255, 178, 51, 255}));
}

}  // namespace
}  // namespace rendertest
