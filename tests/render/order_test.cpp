// Order of a frame: events, nested camera renders, passes between the stages.
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/render_settings.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using OrderTest = RenderTest;

TEST_F(OrderTest, CamerasRenderByDepthBetweenTheContextEvents) {
  // The late camera is created first, so creation order cannot produce the expected sequence;
  // depth -1 has to sort before depth 1.
  Camera* late = addCamera("Late");
  late->depth = 1;
  Camera* early = addCamera("Early");
  early->depth = -1;
  Camera* off = addCamera("Disabled");
  // A disabled camera is left out of the list given to the frame events as well, hence "begin
  // frame 2" with three cameras in the scene.
  off->setEnabled(false);
  std::vector<std::string> seen;
  auto& p = RenderPipeline::current();
  p.beginContextRendering.add([&](RenderContext&, const std::vector<Camera*>& cams) {
    seen.push_back("begin frame " + std::to_string(cams.size()));
  });
  p.endContextRendering.add(
      [&](RenderContext&, const std::vector<Camera*>&) { seen.push_back("end frame"); });
  p.beginCameraRendering.add(
      [&](RenderContext&, Camera* c) { seen.push_back("begin " + c->gameObject()->name()); });
  p.endCameraRendering.add(
      [&](RenderContext&, Camera* c) { seen.push_back("end " + c->gameObject()->name()); });
  engine_->runFrame();
  EXPECT_EQ(seen, (std::vector<std::string>{"begin frame 2", "begin Early", "end Early",
                                            "begin Late", "end Late", "end frame"}));
}

TEST_F(OrderTest, AThrowingFrameHandlerIsLoggedAndTheFrameGoesOn) {
  addCamera("Main");
  std::vector<std::string> seen;
  auto& p = RenderPipeline::current();
  int thrower = p.beginContextRendering.add([&](RenderContext&, const std::vector<Camera*>&) {
    seen.push_back("throws");
    throw std::runtime_error("no texture");
  });
  // Added after the thrower, so it runs only if the dispatch carries on past the exception.
  p.beginContextRendering.add(
      [&](RenderContext&, const std::vector<Camera*>&) { seen.push_back("next handler"); });
  p.beginCameraRendering.add([&](RenderContext&, Camera*) { seen.push_back("camera"); });
  p.endContextRendering.add(
      [&](RenderContext&, const std::vector<Camera*>&) { seen.push_back("end frame"); });
  LogCapture log;
  engine_->runFrame();
  EXPECT_EQ(seen, (std::vector<std::string>{"throws", "next handler", "camera", "end frame"}));
  // The text passed to the exception ends up in the log, so the failure is reported although the
  // frame completes.
  EXPECT_TRUE(log.contains("no texture"));
  // The event is not left mid-dispatch: a removal takes effect at once.
  p.beginContextRendering.remove(thrower);
  // The size drops from 2 to 1 right after the removal. Had the exception left the event marked as
  // dispatching, the removal would have been deferred, as in the test on subscription changes
  // below.
  EXPECT_EQ(p.beginContextRendering.size(), 1u);
  seen.clear();
  engine_->runFrame();
  EXPECT_EQ(seen, (std::vector<std::string>{"next handler", "camera", "end frame"}));
}

TEST_F(OrderTest, ANestedRenderRunsInsideTheOuterCameraAndRestoresItsGlobals) {
  Camera* main = addCamera("Main");
  Camera* inner = addCamera("Inner", {0, 0, 5});
  // Disabled, so the frame does not render it by itself; it is rendered only through the nested
  // call in the begin handler below.
  inner->setEnabled(false);
  // Turned by 180 degrees at z = 5, it looks back at the cube from the other side. Its right is
  // -x, which puts the cube at x = 1.2 on its left.
  inner->transform()->setRotation(Quaternion::euler(0, 180, 0));
  inner->setTargetTexture(std::make_shared<RenderTexture>(8, 8, 16));
  addCube("Cube", {1.2f, 0, 0}, unlit({1, 0, 0, 1}));  // right of the main view, left of the inner
  std::vector<std::string> seen;
  auto& p = RenderPipeline::current();
  p.beginCameraRendering.add([&](RenderContext& ctx, Camera* c) {
    seen.push_back("begin " + c->gameObject()->name());
    if (c == main) {
      // The nested render happens before the main camera has drawn anything. When it returns, the
      // view and projection globals must be the main camera's again, or the main pass would draw
      // the cube with the inner view, on the wrong side.
      EXPECT_TRUE(p.renderSingleCamera(ctx, inner));
    }
  });
  p.endCameraRendering.add(
      [&](RenderContext&, Camera* c) { seen.push_back("end " + c->gameObject()->name()); });
  Bitmap screen = renderScreen();
  EXPECT_EQ(seen, (std::vector<std::string>{"begin Main", "begin Inner", "end Inner", "end Main"}));
  // Columns 45 and 19 lie 13 pixels either side of the middle column 32, so a mirrored image would
  // swap the two results. Columns 2 and 6 do the same around the middle of the 8-pixel inner
  // target.
  EXPECT_PIXEL(screen, 45, 32, kRed);  // the main view, not the inner camera's
  EXPECT_PIXEL(screen, 19, 32, kClear);
  Bitmap innerView = inner->targetTexture()->readPixels();
  EXPECT_PIXEL(innerView, 2, 4, kRed);
  EXPECT_PIXEL(innerView, 6, 4, kClear);
  // Counts are kept per camera: the inner camera's draw is not added to the main one.
  EXPECT_EQ(p.stats(main).drawn, 1);
}

TEST_F(OrderTest, SubscriptionChangesDuringADispatchApplyAfterIt) {
  addCamera();
  auto& e = RenderPipeline::current().beginCameraRendering;
  // token2 is declared before the first handler because that handler captures it by reference. It
  // gets its value from the second add, before any frame runs.
  int first = 0, second = 0, added = 0, token2 = 0;
  e.add([&](RenderContext&, Camera*) {
    ++first;
    // Limited to the first call, so that later frames do not subscribe further counters.
    if (first == 1) {
      e.remove(token2);
      e.add([&](RenderContext&, Camera*) { ++added; });
    }
  });
  token2 = e.add([&](RenderContext&, Camera*) { ++second; });
  engine_->runFrame();
  EXPECT_EQ(second, 1);  // removed during the dispatch: still called in it
  // The handler added during the dispatch waits for the next one. In the second frame the counts
  // are therefore 1 for the removed handler, which is not called again, and 1 for the added one.
  EXPECT_EQ(added, 0);
  engine_->runFrame();
  EXPECT_EQ(second, 1);
  EXPECT_EQ(added, 1);
}

TEST_F(OrderTest, NestingDeeperThanFourIsRefused) {
  std::vector<Camera*> cams;
  // C0 is the one enabled camera, so the pipeline starts a single chain and the others are reached
  // by nesting.
  for (int i = 0; i < 6; ++i) {
    cams.push_back(addCamera("C" + std::to_string(i)));
    if (i > 0) cams.back()->setEnabled(false);
  }
  auto& p = RenderPipeline::current();
  int deepest = 0, depth = 0;
  std::vector<bool> results;
  p.beginCameraRendering.add([&](RenderContext& ctx, Camera* c) {
    deepest = std::max(deepest, ++depth);
    size_t i = std::find(cams.begin(), cams.end(), c) - cams.begin();
    // The result is stored after the nested call returns, so the vector fills from the inside out.
    // C0 to C3 begin at depths 1 to 4; C3's request for C4 is refused, which stores false, and
    // then C2, C1 and C0 each store true. C4 never begins, so C5 is never requested.
    if (i + 1 < cams.size()) results.push_back(p.renderSingleCamera(ctx, cams[i + 1]));
    --depth;
  });
  LogCapture log;
  p.render();
  EXPECT_EQ(deepest, RenderPipeline::kMaxNesting);
  // The innermost answer comes first: the fifth render was refused.
  EXPECT_EQ(results, (std::vector<bool>{false, true, true, true}));
  EXPECT_TRUE(log.contains("nesting deeper than 4"));
}

// A pass that reads the camera's colour at the centre and the left when it runs.
class ProbePass : public RenderPass {
 public:
  explicit ProbePass(int point) { renderPassEvent = point; }
  void onCameraCleanup() override { ++cameraCleanups; }
  void frameCleanup() override { ++frameCleanups; }
  int cameraCleanups = 0, frameCleanups = 0;
  void execute(RenderContext& ctx, RenderingData&) override {
    // The pixels are read back while the pass runs, so they show what had been drawn by that point
    // of the frame and not the finished image.
    Bitmap b = ctx.renderer()->cameraColorTarget()->readPixels();
    centre = b.at(b.width / 2, b.height / 2);
    left = b.at(b.width / 4, b.height / 2);
  }
  Rgba32 centre, left;
};

class ProbeFeature : public RendererFeature {
 public:
  std::vector<std::shared_ptr<ProbePass>> passes;
  void addRenderPasses(PipelineRenderer& r, RenderingData&) override {
    // The renderer is handed raw pointers. The feature's shared pointers keep the passes alive
    // through their cleanup calls, and let the test read the results afterwards.
    for (auto& p : passes) r.enqueuePass(p.get());
  }
};

TEST_F(OrderTest, PassesRunBetweenTheStagesByTheirPoint) {
  addCamera();
  addCube("Opaque", {0, 0, 0}, unlit({1, 0, 0, 1}));
  // A half-transparent green quad over the left half of the view, the cube's left edge too.
  GameObject* quad = GameObject::create("Transparent");
  quad->transform()->setPosition({-1, 0, -1});
  quad->transform()->setLocalScale({2, 2, 1});
  quad->addComponent<MeshFilter>()->sharedMesh = Mesh::quad();
  auto glass = Material::create(Shader::find("Unlit/Transparent"));
  glass->setColor("_Color", {0, 1, 0, 0.5f});
  quad->addComponent<MeshRenderer>()->setSharedMaterial(glass);

  auto feature = std::make_shared<ProbeFeature>();
  // Queued in the reverse of their running order, so the results below hold only if the renderer
  // sorts passes by their point.
  for (int point : {500, 450, 250}) feature->passes.push_back(std::make_shared<ProbePass>(point));
  RenderPipelineAsset asset;
  asset.renderers[0].features.push_back(feature);
  RenderPipeline::current().setAsset(asset);
  renderScreen();
  auto& at500 = *feature->passes[0];
  auto& at450 = *feature->passes[1];
  auto& at250 = *feature->passes[2];
  // At 250 the opaque cube is not drawn yet; at 450 it is, but the transparent quad is not.
  EXPECT_TRUE(near(at250.centre, kClear)) << describe(at250.centre);
  EXPECT_TRUE(near(at450.centre, kRed)) << describe(at450.centre);
  EXPECT_TRUE(near(at450.left, kClear)) << describe(at450.left);
  // Half green over the clear colour gives 0.5 * 255 = 128 in green and leaves half of the clear
  // colour's blue. Alpha is blended in the same way: 0.5 * 0.5 + 0.5 * 1 = 0.75, or 191.
  EXPECT_TRUE(near(at500.left, {0, 128, 128, 191}, 4)) << describe(at500.left);
  for (auto& p : feature->passes) {
    EXPECT_EQ(p->cameraCleanups, 1);
    EXPECT_EQ(p->frameCleanups, 1);
  }
}

TEST_F(OrderTest, AnUnknownRendererIndexRendersWithTheDefaultAndWarns) {
  Camera* cam = addCamera();
  auto* settings = cam->gameObject()->addComponent<CameraPipelineSettings>();
  EXPECT_EQ(settings->rendererIndex, -1);
  EXPECT_FALSE(settings->renderPostProcessing);
  // The asset has no renderer 7. A wrong index must not cost the frame: the cube is still drawn,
  // with renderer 0, and the log names both numbers.
  settings->rendererIndex = 7;
  addCube("Cube", {0, 0, 0}, unlit({1, 0, 0, 1}));
  LogCapture log;
  EXPECT_PIXEL(renderScreen(), 32, 32, kRed);
  EXPECT_TRUE(log.contains("renderer 7 is not in the pipeline asset; using renderer 0"));

  // The camera's colour buffers go when asked, and come back with the next render.
  EXPECT_EQ(GpuResources::live(GpuKind::Texture), 2) << "the screen and one colour buffer";
  settings->releaseRenderTargets();
  // The screen texture remains; the colour buffer was the second one.
  EXPECT_EQ(GpuResources::live(GpuKind::Texture), 1);
  EXPECT_PIXEL(renderScreen(), 32, 32, kRed);
}

TEST_F(OrderTest, TheVignetteOfTheFirstGlobalVolumeDarkensTheCorners) {
  Camera* cam = addCamera();
  // A white background and no objects: any darker pixel must come from post-processing.
  cam->backgroundColor = {1, 1, 1, 1};
  auto* settings = cam->gameObject()->addComponent<CameraPipelineSettings>();
  auto* low = GameObject::create("Low")->addComponent<Volume>();
  // This vignette stays active throughout, and its volume keeps the default priority, below the
  // other's 1.
  low->sharedProfile->add("Vignette");
  auto* high = GameObject::create("High")->addComponent<Volume>();
  high->priority = 1;
  VolumeComponent* vignette = high->sharedProfile->add("Vignette");
  auto cornerAndCentre = [&] {
    Bitmap b = renderScreen();
    return std::pair{int(b.at(0, 0).r), int(b.at(32, 32).r)};
  };
  EXPECT_EQ(cornerAndCentre(), (std::pair{255, 255})) << "post-processing is off by default";
  settings->renderPostProcessing = true;
  auto [corner, centre] = cornerAndCentre();
  EXPECT_LT(corner, 200);
  EXPECT_EQ(centre, 255);
  vignette->active = false;  // the highest-priority volume decides
  // The lower volume's vignette is still on, yet the corner is white again: switching the effect
  // off in the deciding volume does not fall back to the next one.
  EXPECT_EQ(cornerAndCentre(), (std::pair{255, 255}));
}

}  // namespace
}  // namespace rendertest
