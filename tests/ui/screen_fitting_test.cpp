#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/GlobalUtil.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui.h"
#include "quality/CanvasMatch.h"
#include "quality/SDEFINE.h"
#include "quality/S_Anchors.h"
#include "quality/S_BGImage.h"

namespace {

using namespace engine;
using namespace engine::ui;

EngineOptions screen(int w, int h) {
  EngineOptions o;
  o.device.screenWidth = w;
  o.device.screenHeight = h;
  return o;
}

// One element per anchor kind, a background and a canvas scaler, on a screen
// measured at launch as w x h.
class ScreenFitting {
 public:
  // The launch size has to be set before the elements are added, because each one reads it while
  // fitting itself.
  ScreenFitting(int w, int h) : e(screen(w, h)) {
    GlobalUtil::ResetForTests();
    SDEFINE::ResetForTests();
    GlobalUtil::SetDeviceDefaultScreenWidth(w);
    GlobalUtil::SetDeviceDefaultScreenHeight(h);
    canvas = GameObject::createWithTransform<RectTransform>("Canvas");
    canvas->addComponent<Canvas>();
    scaler = canvas->addComponent<CanvasScaler>();
    // Neither 0 nor 1, so a result written by Match() can be told from the starting value.
    scaler->matchWidthOrHeight = 0.5f;
    match = canvas->addComponent<CanvasMatch>();
    match->mCanvas.emplace_back(scaler);
    // An empty entry, which Match() has to pass over.
    match->mCanvas.emplace_back(nullptr);
    lt = add<S_LT>("LT");
    ct = add<S_CT>("CT");
    rt = add<S_RT>("RT");
    lc = add<S_LC>("LC");
    cc = add<S_CC>("CC");
    rb = add<S_RB>("RB");
    cb = add<S_CB>("CB");
    bg = add<S_BGImage>("BG");
  }
  // This body runs before the members are destroyed, so the static state is reset while the engine
  // and the elements still exist.
  ~ScreenFitting() {
    SDEFINE::ResetForTests();
    GlobalUtil::ResetForTests();
  }
  // The position is set before the component is added, so whatever the component does to it on
  // being added can be seen. The background keeps (33, 44).
  template <class T>
  RectTransform* add(const std::string& name) {
    auto* go = GameObject::createWithTransform<RectTransform>(name, canvas->transform());
    auto* r = static_cast<RectTransform*>(go->transform());
    r->setAnchoredPosition({33, 44});  // fitting resets it
    go->addComponent<T>();
    return r;
  }

  Engine e;
  GameObject* canvas;
  CanvasScaler* scaler;
  CanvasMatch* match;
  RectTransform *lt, *ct, *rt, *lc, *cc, *rb, *cb, *bg;
};

// The expected values are ratios to a height of 2340 at this width. At 1920 the anchors shrink to
// 1920 / 2340 = 0.8205 and the scaler matches width. At 2400 they shrink to 2340 / 2400 = 0.975,
// while the background grows to 2400 / 2340 = 1.0256 to keep the screen covered.
TEST(ScreenFittingTest, AspectCases) {
  struct Case {
    int w, h;
    float anchored, background, match;
  } cases[] = {
      {1080, 2340, 1, 1, 1},
      {1080, 1920, 0.8205f, 1, 0},
      {1080, 2400, 0.975f, 1.0256f, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ScreenFitting f(c.w, c.h);
    f.match->Match();
    for (auto* r : {f.lt, f.ct, f.rt, f.lc, f.cc, f.rb, f.cb}) {
      EXPECT_NEAR(r->localScale().x, c.anchored, 1e-4) << r->gameObject()->name();
      EXPECT_EQ(r->localScale().z, 1);
      EXPECT_EQ(r->anchoredPosition(), (Vector2{0, 0})) << r->gameObject()->name();
    }
    EXPECT_NEAR(f.bg->localScale().x, c.background, 1e-4);
    EXPECT_EQ(f.bg->anchoredPosition(), (Vector2{33, 44}));
    EXPECT_EQ(f.scaler->matchWidthOrHeight, c.match);
  }
}

TEST(ScreenFittingTest, NotchMovesTheTopRowAndShrinksEverything) {
  ScreenFitting f(1080, 2340);
  SDEFINE::InitOffset(80);
  SDEFINE::SetNotch(true);
  EXPECT_EQ(SDEFINE::OFFSET, 80);
  // Twice the offset over the height: 160 / 2340 = 0.0684. The anchors below are scaled by what
  // remains, 1 - 0.0684 = 0.9316.
  EXPECT_NEAR(SDEFINE::OFFSET_SCALE(), 0.0684f, 1e-4);
  for (auto* r : {f.lt, f.ct, f.rt}) EXPECT_EQ(r->anchoredPosition().y, -80);
  for (auto* r : {f.lc, f.rb, f.cb}) EXPECT_EQ(r->anchoredPosition().y, 0);
  for (auto* r : {f.lt, f.ct, f.rt, f.lc, f.rb, f.cb})
    EXPECT_NEAR(r->localScale().x, 0.9316f, 1e-4);
  // S_CC does not follow the notch.
  EXPECT_EQ(f.cc->localScale().x, 1);

  // A new anchor fits itself with the current values.
  auto* late = f.add<S_LT>("Late");
  EXPECT_EQ(late->anchoredPosition().y, -80);

  SDEFINE::SetNotch(false);
  EXPECT_FALSE(SDEFINE::GetNotch());
  EXPECT_EQ(f.lt->anchoredPosition().y, 0);
  EXPECT_EQ(f.rt->anchoredPosition().y, 0);
  // S_CT takes its position from CT_OFFSET, which only InitOffset changes, so switching the notch
  // off alone does not move it.
  EXPECT_EQ(f.ct->anchoredPosition().y, -80);  // until InitOffset(0)
  SDEFINE::InitOffset(0);
  // InitOffset by itself moves nothing; this call makes the anchors read the new values.
  SDEFINE::SetNotch(false);
  EXPECT_EQ(f.ct->anchoredPosition().y, 0);
  EXPECT_EQ(f.ct->localScale().x, 1);
}

TEST(ScreenFittingTest, NotchScalesWithResolutionAndScreenRate) {
  ScreenFitting f(1080, 2340);
  // Must be set before InitOffset, which multiplies the offset by it.
  SDEFINE::SCREEN_RATE = 0.8f;
  f.e.application().setResolution(810, 1755, true);  // 75 % resolution
  SDEFINE::InitOffset(81);                           // floor(64.8) = 64
  SDEFINE::SetNotch(true);
  EXPECT_EQ(SDEFINE::CT_OFFSET, -64);
  EXPECT_FLOAT_EQ(SDEFINE::GetScreenRatio(), 0.75f);
  // The left anchor also follows the resolution: 64 * 0.75 = 48. The ratio is the current width
  // over the launch width, 810 / 1080.
  EXPECT_EQ(f.lt->anchoredPosition().y, -48);
}

// The notch offset is kept after the screen rate: it is what the shrink is worked out from, and
// the top row moves by it scaled to the current resolution, rounded down (further from 0).
TEST(ScreenFittingTest, NotchOffsetAtAScreenRateBelowOneOnATablet) {
  struct Case {
    const char* name;
    int w, h;          // measured at launch
    int resW, resH;    // the resolution chosen after it
    float screenRate;  // as the quality manager sets it for the shape
    float notch;       // pixels, as the device reports it
    float offset;      // floor(screenRate * notch)
    int topY;          // floor(resW / w * -offset)
  } cases[] = {
      {"tablet 4:3, 80 % rate, full resolution", 1536, 2048, 1536, 2048, 0.8f, 81, 64, -64},
      {"tablet 4:3, 80 % rate, 70 % resolution", 1536, 2048, 1075, 1434, 0.8f, 81, 64, -45},
      {"phone at 75 % resolution", 1080, 2340, 810, 1755, 0.8f, 100, 80, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFitting f(c.w, c.h);
    SDEFINE::SCREEN_RATE = c.screenRate;
    f.e.application().setResolution(c.resW, c.resH, true);
    SDEFINE::InitOffset(c.notch);
    SDEFINE::SetNotch(true);
    EXPECT_EQ(SDEFINE::OFFSET, c.offset);
    for (int o : {SDEFINE::LT_OFFSET, SDEFINE::CT_OFFSET, SDEFINE::RT_OFFSET})
      EXPECT_EQ(o, -static_cast<int>(c.offset));
    for (int o : {SDEFINE::LC_OFFSET, SDEFINE::LB_OFFSET, SDEFINE::CB_OFFSET, SDEFINE::RC_OFFSET,
                  SDEFINE::RB_OFFSET})
      EXPECT_EQ(o, 0);
    const float offsetScale = c.offset * 2 / static_cast<float>(c.h);
    EXPECT_NEAR(SDEFINE::OFFSET_SCALE(), offsetScale, 1e-6);
    float k = (static_cast<float>(c.h) / c.w) / (2340.0f / 1080.0f);
    if (k > 1) k = 1 / k;
    for (auto* r : {f.lt, f.ct, f.rt, f.lc, f.rb, f.cb}) {
      EXPECT_NEAR(r->localScale().x, k - offsetScale, 1e-5) << r->gameObject()->name();
      EXPECT_EQ(r->anchoredPosition().x, 0) << r->gameObject()->name();
    }
    for (auto* r : {f.lt, f.ct, f.rt})
      EXPECT_EQ(r->anchoredPosition().y, c.topY) << r->gameObject()->name();
    for (auto* r : {f.lc, f.rb, f.cb})
      EXPECT_EQ(r->anchoredPosition().y, 0) << r->gameObject()->name();
  }
}

TEST(ScreenFittingTest, RegistrationIsUniqueAndEndsWithTheComponent) {
  ScreenFitting f(1080, 2340);
  size_t n = SDEFINE::mNodeList.size();
  EXPECT_EQ(n, 6u);  // every anchor but S_CC
  auto* node = f.lt->gameObject()->getComponent<S_LT>();
  // Adding a node that is already registered changes nothing, so no anchor is fitted twice.
  SDEFINE::AddNode(node);
  EXPECT_EQ(SDEFINE::mNodeList.size(), n);
  destroyImmediate(f.lt->gameObject());
  EXPECT_EQ(SDEFINE::mNodeList.size(), n - 1);
  SDEFINE::InitOffset(80);
  SDEFINE::SetNotch(true);  // the destroyed anchor is not called
  EXPECT_EQ(f.rt->anchoredPosition().y, -80);
}

// Scene data and game logic find an anchor by its own name: one kind never answers for another.
TEST(ScreenFittingTest, EachAnchorIsFoundByItsOwnTypeOnly) {
  ScreenFitting f(1080, 2340);
  GameObject* lt = f.lt->gameObject();
  EXPECT_NE(lt->getComponent<S_LT>(), nullptr);
  EXPECT_EQ(lt->getComponent<S_RT>(), nullptr);
  EXPECT_EQ(lt->getComponent<S_CT>(), nullptr);
  EXPECT_EQ(f.lc->gameObject()->getComponent<S_RC>(), nullptr);
  EXPECT_EQ(f.cc->gameObject()->getComponent<S_LC>(), nullptr);
  EXPECT_NE(f.cc->gameObject()->getComponent<S_CC>(), nullptr);
}

TEST(ScreenFittingTest, UnmeasuredScreenLeavesElementsWhole) {
  ScreenFitting f(1080, 2340);
  // Set to zero after construction, so the elements were first fitted to a real screen and must
  // come back to a scale of 1.
  GlobalUtil::SetDeviceDefaultScreenWidth(0);
  GlobalUtil::SetDeviceDefaultScreenHeight(0);
  SDEFINE::InitOffset(80);
  SDEFINE::SetNotch(true);
  EXPECT_EQ(SDEFINE::GetScreenRatio(), 1);
  EXPECT_EQ(f.lc->localScale().x, 1);  // no NaN from the unmeasured screen
  EXPECT_EQ(f.lt->anchoredPosition().y, -80);
  // The background is not among the registered nodes, so SetNotch does not reach it and it is
  // refitted by hand.
  f.bg->gameObject()->getComponent<S_BGImage>()->InitSuit();
  EXPECT_EQ(f.bg->localScale().x, 1);
}

}  // namespace
