// Lightning bolts: their points, growth, re-randomising and linking, and one on screen.
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "render/LightningEffect.h"
#include "render/LightningEffectGroup.h"
#include "render/RenderShaders.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

class LightningTest : public ::testing::Test {
 protected:
  // The ends are 9 units apart along +z, so the ten points tested below have nine gaps of exactly
  // 1. The engine member is built before this body runs, so objects can be created here.
  LightningTest() {
    from_ = GameObject::create("From")->transform();
    to_ = GameObject::create("To")->transform();
    from_->setPosition({1, 2, 3});
    to_->setPosition({1, 2, 12});
  }
  // The bolt picks up its line on the first frame, so the fields set here are in place in time. A
  // transition length of 0 gives full length at once.
  LightningEffect* addBolt(Transform* parent = nullptr, bool withLine = true) {
    GameObject* go = GameObject::create("Bolt", parent);
    if (withLine) go->addComponent<LineRenderer>();
    auto* bolt = go->addComponent<LightningEffect>();
    bolt->startPos = from_;
    bolt->endPos = to_;
    bolt->transitionTimeLength = 0;
    bolt->changeSpeed = 10;  // no re-randomising unless a test wants it
    return bolt;
  }
  // Valid only after a frame has run, because _lineRenderer is empty until then.
  static const std::vector<Vector3>& points(LightningEffect* bolt) {
    return bolt->_lineRenderer->positions();
  }

  Engine engine_;  // 1/30 s frames
  Transform* from_;
  Transform* to_;
};

TEST_F(LightningTest, SeededPointsAreEvenStepsPlusJitterInXYZOrder) {
  LightningEffect* bolt = addBolt();
  Random::initState(42);
  engine_.runFrame();
  ASSERT_EQ(points(bolt).size(), 10u);
  // Seeding again replays the numbers the bolt has just drawn. The eight inner points take three
  // each, in x, y, z order, and the two ends take none; drawing in another order would fail here.
  Random::initState(42);
  for (int i = 0; i < 10; ++i) {
    Vector3 want = Vector3{1, 2, 3} + Vector3{0, 0, 1} * (9.0f / 9 * i);
    if (i > 0 && i < 9) {
      float x = Random::range(-0.4f, 0.4f);
      float y = Random::range(-0.4f, 0.4f);
      float z = Random::range(-0.4f, 0.4f);
      want = want + Vector3{x, y, z};
    }
    Vector3 got = points(bolt)[i];
    EXPECT_NEAR(got.x, want.x, 1e-5) << i;
    EXPECT_NEAR(got.y, want.y, 1e-5) << i;
    EXPECT_NEAR(got.z, want.z, 1e-5) << i;
  }
  EXPECT_FALSE(bolt->_lineRenderer->receiveShadows);
  EXPECT_EQ(bolt->_lineRenderer->shadowCastingMode, ShadowCastingMode::Off);
  EXPECT_FLOAT_EQ(bolt->_lineRenderer->startWidth, 0.07f);
}

TEST_F(LightningTest, TheTipGrowsOverTheTransition) {
  LightningEffect* bolt = addBolt();
  bolt->transitionTimeLength = 1;
  engine_.runFrame();
  // Halfway through a transition of 1 s the tip is at z = 3 + 9 * 0.5 = 7.5, and the spacing is
  // 4.5 / 9 = 0.5. Reset works this out at once, without a frame.
  bolt->_transitionTime = 0.5f;
  bolt->Reset();
  EXPECT_EQ(bolt->_targerPos, (Vector3{1, 2, 7.5f}));
  EXPECT_NEAR(bolt->_vecLen, 4.5f / 9, 1e-5);
  bolt->transitionTimeLength = 0;  // no transition: full length at once
  bolt->_transitionTime = 0;
  bolt->Reset();
  EXPECT_EQ(bolt->_targerPos, (Vector3{1, 2, 12}));
  EXPECT_EQ(bolt->_vec, (Vector3{0, 0, 1}));
}

TEST_F(LightningTest, ABoltOnOnePointOnlyJittersItsInnerPoints) {
  // With both ends on one point the direction has zero length. A NaN from normalising it would
  // fail the comparisons below.
  to_->setPosition(from_->position());
  LightningEffect* bolt = addBolt();
  engine_.runFrame();
  auto& p = points(bolt);
  ASSERT_EQ(p.size(), 10u);
  EXPECT_EQ(p.front(), from_->position());
  EXPECT_EQ(p.back(), from_->position());
  for (auto& q : p) {
    Vector3 d = q - from_->position();
    for (float v : {d.x, d.y, d.z}) EXPECT_LE(std::abs(v), 0.4f);
  }
}

TEST_F(LightningTest, FewPointsDrawStraightOrNothing) {
  // Two points are just the ends, without jitter. One point leaves no gap to divide the length by,
  // so _vecLen must still be finite. Zero and negative counts give an empty line.
  struct Case {
    int vertexCount;
    size_t points;
  } cases[] = {{2, 2}, {1, 1}, {0, 0}, {-3, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.vertexCount);
    LightningEffect* bolt = addBolt();
    bolt->vertexCount = c.vertexCount;
    engine_.runFrame();
    ASSERT_EQ(points(bolt).size(), c.points);
    EXPECT_TRUE(std::isfinite(bolt->_vecLen));
    if (c.points == 2) {
      EXPECT_EQ(points(bolt)[0], from_->position());
      EXPECT_EQ(points(bolt)[1], to_->position());
    }
    destroyImmediate(bolt->gameObject());
  }
}

TEST_F(LightningTest, PointsAreRewrittenOnlyEveryChangeSpeedSeconds) {
  LightningEffect* bolt = addBolt();
  // Nine more frames at three per rewrite make three rewrites, the first of them not in the very
  // next frame. Fresh jitter makes each rewrite differ from the last points.
  bolt->changeSpeed = 0.1f;  // three frames of 1/30 s
  engine_.runFrame();
  std::vector<bool> changed;
  std::vector<Vector3> last = points(bolt);
  for (int i = 0; i < 9; ++i) {
    engine_.runFrame();
    changed.push_back(points(bolt) != last);
    last = points(bolt);
  }
  int rewrites = 0;
  for (bool c : changed) rewrites += c;
  EXPECT_EQ(rewrites, 3);
  EXPECT_FALSE(changed[0]);
}

TEST_F(LightningTest, ImmediatelyUpdateWaitsForTheFirstFrame) {
  LightningEffect* bolt = addBolt();
  // Before the first frame there is no line to write to, so the call must do nothing and leave the
  // set-up to that frame.
  bolt->ImmediatelyUpdate();
  EXPECT_FALSE(bolt->_lineRenderer);
  EXPECT_TRUE(bolt->getComponent<LineRenderer>()->positions().empty());
  engine_.runFrame();
  EXPECT_EQ(points(bolt).size(), 10u);
}

TEST_F(LightningTest, ABoltWithoutALineLogsOnceAndDoesNothing) {
  LogCapture log;
  LightningEffect* bolt = addBolt(nullptr, false);
  // The missing line is reported in one frame and not repeated in the other two.
  for (int i = 0; i < 3; ++i) engine_.runFrame();
  EXPECT_EQ(log.count("LightningEffect: 'Bolt' has no line renderer"), 1u);
  bolt->ImmediatelyUpdate();
}

TEST_F(LightningTest, AGroupLinksItsActiveBoltsOnly) {
  GameObject* root = GameObject::create("Storm");
  auto* group = root->addComponent<LightningEffectGroup>();
  LightningEffect* active = addBolt(root->transform());
  // A child of another bolt shows that the group reaches below its direct children.
  LightningEffect* deeper = addBolt(active->transform());
  LightningEffect* off = addBolt(root->transform());
  off->gameObject()->setActive(false);
  LightningEffect* disabled = addBolt(root->transform());
  disabled->setEnabled(false);
  // The bolts need one frame to find their lines before SetLink can rewrite the points.
  engine_.runFrame();
  Transform* a = GameObject::create("A")->transform();
  Transform* b = GameObject::create("B")->transform();
  b->setPosition({0, 5, 0});
  group->SetLink(a, nullptr);  // missing end: nothing
  EXPECT_EQ(active->endPos.get(), to_);
  group->SetLink(a, b);
  for (auto* bolt : {active, deeper}) {
    EXPECT_EQ(bolt->startPos.get(), a);
    EXPECT_EQ(bolt->endPos.get(), b);
    // No frame runs after SetLink, so the points must have been rewritten inside the call. The
    // last point carries no jitter and equals the new end exactly.
    EXPECT_EQ(points(bolt).back(), (Vector3{0, 5, 0}));
  }
  // A bolt on an inactive object and a disabled bolt both keep their old ends.
  EXPECT_EQ(off->startPos.get(), from_);
  EXPECT_EQ(disabled->startPos.get(), from_);
}

class LightningRenderTest : public RenderTest {};

TEST_F(LightningRenderTest, ABoltIsBrightAlongItsSegment) {
  // This fixture adds no set-up of its own, so the shaders are registered before the lookup by
  // name.
  RegisterRenderShaders();
  Camera* cam = addCamera();
  cam->backgroundColor = {0.1f, 0.1f, 0.1f, 1};
  Transform* a = GameObject::create("A")->transform();
  Transform* b = GameObject::create("B")->transform();
  a->setPosition({-1.5f, 0, 0});
  b->setPosition({1.5f, 0, 0});
  GameObject* go = GameObject::create("Bolt");
  auto* line = go->addComponent<LineRenderer>();
  auto glow = Material::create(Shader::find("Custom/LightningAdditive"));
  glow->setColor("_Color", {0.8f, 0.8f, 1, 1});
  line->setSharedMaterial(glow);
  auto* bolt = go->addComponent<LightningEffect>();
  bolt->startPos = a;
  bolt->endPos = b;
  // Without noise the bolt is a straight line through the middle row, so fixed pixels can be
  // tested.
  bolt->noiseRange = 0;
  bolt->width = 0.3f;
  bolt->transitionTimeLength = 0;
  // The frame fills the line with points; rendering before it would find nothing to draw.
  engine_->runFrame();
  Bitmap screen = renderScreen();
  // The glow is added to the background: 0.1 + 0.8 = 0.9 gives 230, and blue, 0.1 + 1, is clamped
  // to 255.
  for (int x : {20, 32, 44}) EXPECT_PIXEL(screen, x, 32, (Rgba32{230, 230, 255, 255}));
  // One pixel is off to the side of the bolt and the next lies beyond its end; both keep the
  // background, 0.1 * 255 rounded to 26.
  EXPECT_PIXEL(screen, 32, 10, (Rgba32{26, 26, 26, 255}));
  EXPECT_PIXEL(screen, 4, 32, (Rgba32{26, 26, 26, 255}));
}

}  // namespace
}  // namespace rendertest
