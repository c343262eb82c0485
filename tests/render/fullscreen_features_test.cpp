// The FXAA and blur features on a camera's frame: what they change, what
// they leave alone, and what they record.
#include "render/FXAAFeature.h"
#include "render/GaussianBlurFeature.h"
#include "render/KernelLoops.h"
#include "render/RenderShaders.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

// Integer luma from 0 to 255. The weights add up to 1000, so white gives 255 and pure green 255 *
// 587 / 1000 = 149.
int luma(Rgba32 c) {
  return (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
}

// Across a nearly horizontal edge: the largest luma step between vertical
// neighbours of each inner column, the median over the columns.
int largestStep(const Bitmap& b) {
  std::vector<int> steps;
  // Leaves out 8 columns on each side; a 64 pixel image keeps 48. The image must be wider than 16,
  // or there is no step to take the median of.
  for (int x = 8; x < b.width - 8; ++x) {
    int most = 0;
    for (int y = 0; y + 1 < b.height; ++y)
      most = std::max(most, std::abs(luma(b.at(x, y)) - luma(b.at(x, y + 1))));
    steps.push_back(most);
  }
  std::sort(steps.begin(), steps.end());
  return steps[steps.size() / 2];
}

// Pixels with no luma change within `radius` pixels of them in `reference`.
std::vector<std::pair<int, int>> flatPixels(const Bitmap& reference, int radius) {
  // Pixels closer than `radius` to the border are left out, so the window around each one stays
  // inside the image. Equality is exact on all channels.
  std::vector<std::pair<int, int>> out;
  for (int y = radius; y < reference.height - radius; ++y)
    for (int x = radius; x < reference.width - radius; ++x) {
      bool flat = true;
      for (int dy = -radius; dy <= radius && flat; ++dy)
        for (int dx = -radius; dx <= radius && flat; ++dx)
          flat = reference.at(x + dx, y + dy) == reference.at(x, y);
      if (flat) out.push_back({x, y});
    }
  return out;
}

class FeaturesTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterRenderShaders();
    // The switch is static and outlives a test, so it is set here and again in TearDown, where a
    // test that turned it off cannot affect the next.
    FXAAFeature::EnableFXAA = true;
  }
  void TearDown() override {
    FXAAFeature::EnableFXAA = true;
    RenderTest::TearDown();
  }
  std::shared_ptr<FXAAFeature> useFxaa() {
    auto f = std::make_shared<FXAAFeature>();
    f->name = "FXAA";
    f->settings.BlitMaterial = Material::create(Shader::find("Hidden/FXAA"));
    setFeatures({f});
    return f;
  }
  std::shared_ptr<GaussianBlurFeature> useBlur(int iterations = 1, int downSample = 4) {
    auto f = std::make_shared<GaussianBlurFeature>();
    f->name = "Blur";
    f->settings.BlitMaterial = Material::create(Shader::find("Hidden/GaussianBlur"));
    f->settings.interations = iterations;
    f->settings.downSample = downSample;
    setFeatures({f});
    return f;
  }
  // Replaces the whole pipeline asset with one renderer, so features of an earlier call are gone
  // and an empty list removes them all.
  static void setFeatures(std::vector<std::shared_ptr<RendererFeature>> features) {
    RenderPipelineAsset asset;
    asset.renderers = {{"default", std::move(features)}};
    RenderPipeline::current().setAsset(std::move(asset));
  }
  // Black below a line 12 degrees off the horizontal, white above: a stair-stepped edge.
  Camera* edgeScene() {
    Camera* cam = addCamera();
    cam->backgroundColor = {1, 1, 1, 1};
    // The cube's top passes close to the middle of the view. tan(12 degrees) is about 0.21, so the
    // edge climbs one pixel row roughly every 5 columns, which makes the stairs.
    MeshRenderer* r = addCube("Edge", {0, -5, 5}, unlit({0, 0, 0, 1}), 10);
    r->transform()->setRotation(Quaternion::euler(0, 0, 12));
    return cam;
  }
};

TEST_F(FeaturesTest, FxaaSoftensAliasedEdgesAndKeepsFlatAreas) {
  edgeScene();
  Bitmap plain = renderScreen();
  useFxaa();
  Bitmap smoothed = renderScreen();
  int before = largestStep(plain), after = largestStep(smoothed);
  // First makes sure the plain frame really has a hard edge, else the comparison below would prove
  // nothing. A full step of 255 has to drop to 170 or less.
  EXPECT_GT(before, 200);
  EXPECT_LE(after, before * 2 / 3) << "largest step " << before << " -> " << after;
  // Flatness is judged on the plain frame with 3 pixels around each point, so only places away
  // from the edge have to keep their colour.
  auto flat = flatPixels(plain, 3);
  ASSERT_GT(flat.size(), 1000u);
  for (auto [x, y] : flat) EXPECT_PIXEL(smoothed, x, y, plain.at(x, y));
}

TEST_F(FeaturesTest, FxaaSwitchedOffDrawsAsWithoutTheFeatureFromTheNextPass) {
  edgeScene();
  Bitmap plain = renderScreen();
  useFxaa();
  Bitmap on = renderScreen();
  // Guards the test itself: if the feature changed nothing, the comparisons below would pass
  // without meaning.
  EXPECT_NE(on.pixels, plain.pixels);
  FXAAFeature::EnableFXAA = false;
  // The feature stays installed; the switch alone must give the plain frame, pixel for pixel.
  EXPECT_EQ(renderScreen().pixels, plain.pixels);
  FXAAFeature::EnableFXAA = true;
  EXPECT_EQ(renderScreen().pixels, on.pixels);
}

TEST_F(FeaturesTest, FxaaWithTwoCamerasReturnsEveryCommandBuffer) {
  auto fxaa = useFxaa();
  Camera* first = edgeScene();
  Camera* second = addCamera("Second");
  second->depth = 1;
  second->setTargetTexture(std::make_shared<RenderTexture>(32, 32, 24));
  // A first render fills the pools. From then on, further renders must borrow and return the same
  // buffers and textures, so neither the free count nor the number created may move.
  renderScreen();
  int freeBuffers = CommandBufferPool::freeCount();
  long created = RenderTexture::temporaryStats().created;
  for (int i = 0; i < 3; ++i) renderScreen();
  EXPECT_EQ(CommandBufferPool::freeCount(), freeBuffers);
  EXPECT_EQ(RenderTexture::temporaryStats().created, created);
  // The pass must not hold on to a buffer once the frame is over.
  EXPECT_EQ(fxaa->m_RenderPass->cmd, nullptr);
  // A buffer still held when the next render sets up goes back to the pool first.
  fxaa->m_RenderPass->Setup();
  fxaa->m_RenderPass->Setup();
  // Two Setups and one FrameCleanup end at the old free count: the second Setup returned the first
  // buffer, the cleanup returns the second.
  fxaa->m_RenderPass->FrameCleanup();
  EXPECT_EQ(CommandBufferPool::freeCount(), freeBuffers);
  (void)first;
}

TEST_F(FeaturesTest, BlurKeepsAFlatImageFlatAndSkipsCamerasWithoutPostProcessing) {
  Camera* cam = addCamera();
  cam->backgroundColor = {0.4f, 0.6f, 0.2f, 1};
  useBlur(2);
  auto* settings = cam->gameObject()->addComponent<CameraPipelineSettings>();
  settings->renderPostProcessing = true;
  Bitmap flat = renderScreen();
  for (int y = 0; y < flat.height; ++y)
    for (int x = 0; x < flat.width; ++x) {
      // One step of tolerance for rounding in the blur's passes.
      EXPECT_TRUE(near(flat.at(x, y), flat.at(0, 0), 1)) << x << ", " << y;
      // Stops at the first bad pixel instead of reporting up to 4096 of them.
      if (HasFailure()) return;
    }

  addCube("Cube", {0, 0, 0}, unlit({1, 0, 0, 1}), 2);
  // The blur is still installed here, and the cube gives it edges to soften. Turning
  // post-processing off must match the frame with no feature at all.
  settings->renderPostProcessing = false;
  Bitmap untouched = renderScreen();
  setFeatures({});
  EXPECT_EQ(renderScreen().pixels, untouched.pixels);
}

TEST_F(FeaturesTest, BlurWithoutIterationsIsADownAndUpSample) {
  Camera* cam = edgeScene();
  cam->gameObject()->addComponent<CameraPipelineSettings>()->renderPostProcessing = true;
  Bitmap plain = renderScreen();
  useBlur(0);
  Bitmap blurred = renderScreen();
  // The default divisor of 4 takes 64 down to 16, and the way back up gives the softness; the CPU
  // loops do the same two steps.
  Bitmap expected = KernelLoops::Resize(KernelLoops::Resize(plain, 16, 16), 64, 64);
  int same = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) same += near(blurred.at(x, y), expected.at(x, y), 2);
  // 99 percent of 4096 is 4055, so about 40 pixels may differ by more than 2.
  EXPECT_GE(same, 64 * 64 * 99 / 100);
}

// Reads the recorded commands instead of pixels, so sizes, spreads and the number of blits can be
// checked for any camera size without drawing.
TEST_F(FeaturesTest, BlurRecordsItsSpreadPerIterationAndQuarterSizeTargets) {
  auto blur = useBlur(2);
  CommandBuffer cmd;
  RenderingData data{nullptr, 1280, 720, true, 0};
  ASSERT_TRUE(blur->m_RenderPass->Record(cmd, data));
  std::vector<float> spreads;
  std::vector<std::pair<int, int>> sizes;
  int blits = 0;
  for (auto& c : cmd.commands()) {
    if (c.type == RenderCommand::Type::SetGlobal) {
      EXPECT_EQ(c.propertyId, Shader::propertyToID("_BlurSpread"));
      spreads.push_back(std::get<float>(c.value));
    }
    if (c.type == RenderCommand::Type::GetTemporary)
      sizes.push_back({c.descriptor.width, c.descriptor.height});
    blits += c.type == RenderCommand::Type::Blit;
  }
  ASSERT_EQ(spreads.size(), 2u);
  EXPECT_FLOAT_EQ(spreads[0], 1.0f);
  // The spread starts at 1 and grows by 0.6 with the iteration.
  EXPECT_FLOAT_EQ(spreads[1], 1.6f);
  // 1280 / 4 = 320 and 720 / 4 = 180, for both temporary targets.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{320, 180}, {320, 180}}));
  // One blit down and one up, plus two for each of the 2 iterations: 6.
  EXPECT_EQ(blits, 2 + 2 * 2);

  // A divisor below 1 counts as 1; tiny cameras still get 1 x 1 targets.
  struct Case {
    // In the last case 2 / 4 and 3 / 4 are both 0 in integers, which is raised to 1.
    int downSample, width, height, wantW, wantH;
  } cases[] = {{0, 64, 32, 64, 32}, {-3, 64, 32, 64, 32}, {4, 2, 3, 1, 1}};
  for (auto& c : cases) {
    blur->settings.downSample = c.downSample;
    CommandBuffer b;
    ASSERT_TRUE(blur->m_RenderPass->Record(b, RenderingData{nullptr, c.width, c.height, true, 0}));
    for (auto& cmdItem : b.commands())
      if (cmdItem.type == RenderCommand::Type::GetTemporary) {
        EXPECT_EQ(cmdItem.descriptor.width, c.wantW);
        EXPECT_EQ(cmdItem.descriptor.height, c.wantH);
      }
  }
  CommandBuffer none;
  // Without post-processing Record reports false and leaves the buffer empty.
  EXPECT_FALSE(blur->m_RenderPass->Record(none, RenderingData{nullptr, 64, 64, false, 0}));
  EXPECT_TRUE(none.commands().empty());
}

// The cube is drawn with the transparents, after the blur has run over a plain black background
// that it cannot change. A blur that ran later would soften the cube's outline and the frames
// would differ.
TEST_F(FeaturesTest, BlurRunsBeforeTransparentsSoTheyStaySharp) {
  Camera* cam = addCamera();
  cam->backgroundColor = {0, 0, 0, 1};
  cam->gameObject()->addComponent<CameraPipelineSettings>()->renderPostProcessing = true;
  auto glass = Material::create(Shader::find("Unlit/Transparent"));
  glass->setColor("_Color", {1, 1, 1, 1});
  addCube("Glass", {0, 0, 0}, glass, 2);
  Bitmap sharp = renderScreen();
  useBlur(2);
  Bitmap withBlur = renderScreen();
  EXPECT_EQ(withBlur.pixels, sharp.pixels);
}

}  // namespace
}  // namespace rendertest
