// Height fog, wind, character light, render-texture light and cloud animation.
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "render/CharacterLightSetting.h"
#include "render/CloudController.h"
#include "render/HightFog.h"
#include "render/MyHeaderAttribute.h"
#include "render/RTLightComponent.h"
#include "render/RenderShaders.h"
#include "render/WindSetting.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

// Scene state only: no GPU.
class AtmosphereTest : public ::testing::Test {
 protected:
  // The counter is static and outlives a test's engine, so it is zeroed for the tests that compare
  // it with absolute numbers.
  void SetUp() override { HightFog::count = 0; }
  static bool fogOn() { return Shader::isKeywordEnabled("HIGHTFOG_ON"); }
  // The object is off while the flag is set, so the fog first wakes with LowHeightFogEnable
  // already decided. Fields a test sets on the returned fog come after that wake and need
  // SetParams.
  static HightFog* addFog(bool lowFlag = false) {
    GameObject* go = GameObject::create("Fog");
    go->setActive(false);
    auto* fog = go->addComponent<HightFog>();
    fog->LowHeightFogEnable = lowFlag;
    go->setActive(true);
    return fog;
  }
  Engine engine_;
};

TEST_F(AtmosphereTest, FogKeywordStaysOnUntilTheLastFogIsDisabled) {
  HightFog* a = addFog();
  HightFog* b = addFog();
  EXPECT_EQ(HightFog::count, 2);
  EXPECT_EQ(HightFog::Instance.get(), b);
  // Disabling one of two fogs leaves the count at 1 and the keyword on; the step from 1 to 0 turns
  // it off.
  a->setEnabled(false);
  EXPECT_TRUE(fogOn());
  b->setEnabled(false);
  EXPECT_FALSE(fogOn());
  EXPECT_EQ(HightFog::count, 0);
  destroyImmediate(b->gameObject());
  EXPECT_EQ(HightFog::Instance.get(), nullptr);
}

TEST_F(AtmosphereTest, LowQualityFlagKeepsFogToShaderLod100) {
  struct Case {
    int lod;
    bool on;
  } cases[] = {{100, true}, {200, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.lod);
    // The limit is set before the fog exists, because a flagged fog takes its state from it on
    // waking: 100 gives fog, 200 leaves it off.
    Shader::setGlobalMaximumLOD(c.lod);
    HightFog* fog = addFog(true);
    EXPECT_EQ(fogOn(), c.on);
    EXPECT_EQ(fog->isDisable(), !c.on);
    // Passing the other value flips the state without waking the component again: 100 then 200
    // turns the fog off, 200 then 100 turns it on.
    fog->SetShaderLOD(c.lod == 100 ? 200 : 100);
    EXPECT_EQ(fogOn(), !c.on);
    destroyImmediate(fog->gameObject());
    EXPECT_FALSE(fogOn());
  }
}

TEST_F(AtmosphereTest, SetShaderLodChangesNothingWhenDisabledOrWithoutTheFlag) {
  HightFog* plain = addFog(false);
  plain->SetShaderLOD(200);
  EXPECT_TRUE(fogOn());
  HightFog* low = addFog(true);
  low->setEnabled(false);
  // The keyword is shared, so a disabled fog must not clear it while the plain fog still holds it.
  low->SetShaderLOD(200);
  EXPECT_TRUE(fogOn());
  plain->setEnabled(false);
  // 100 would switch on an enabled flagged fog; a disabled one must stay out of it, so the keyword
  // stays off.
  low->SetShaderLOD(100);
  EXPECT_FALSE(fogOn());
}

TEST_F(AtmosphereTest, SettingsPublishTheirFieldsAsGlobals) {
  HightFog* fog = addFog();
  fog->HightFogInitY = 3;
  fog->HightFogColor2On = true;
  fog->HightFogColor = {1, 0.5f, 0, 0.8f};
  fog->SetParams();
  EXPECT_FLOAT_EQ(Shader::getGlobalFloat(Shader::propertyToID("_HightFogInitY")), 3);
  EXPECT_FLOAT_EQ(Shader::getGlobalFloat(Shader::propertyToID("_HightFogColor2On")), 1);
  EXPECT_FLOAT_EQ(Shader::getGlobalFloat(Shader::propertyToID("_HightFogPower2")), 1);
  EXPECT_EQ(Shader::getGlobalVector(Shader::propertyToID("_HightFogColor")),
            (Vector4{1, 0.5f, 0, 0.8f}));

  // Wind and character settings publish their defaults just by being added, with no explicit call.
  GameObject::create("Wind")->addComponent<WindSetting>();
  EXPECT_EQ(Shader::getGlobalVector(Shader::propertyToID("_WindDirection")),
            (Vector4{0.3f, 0, 0.7f, 0}));
  EXPECT_FLOAT_EQ(Shader::getGlobalFloat(Shader::propertyToID("_WindIntenslty")), 0.15f);
  EXPECT_FLOAT_EQ(Shader::getGlobalFloat(Shader::propertyToID("_WindSpeed")), 1);

  GameObject::create("Characters")->addComponent<CharacterLightSetting>();
  EXPECT_EQ(Shader::getGlobalVector(CharacterLightSetting::_CharacterPlanarShadowColor),
            (Vector4{0, 0, 0, 0.71f}));
  EXPECT_EQ(Shader::getGlobalVector(Shader::propertyToID("_CharacterAmbientColor")),
            (Vector4{0.2f, 0.2f, 0.2f, 1}));

  GameObject* lightObject = GameObject::create("RT light");
  lightObject->transform()->setRotation(Quaternion::euler(90, 0, 0));  // forward points down
  auto* light = lightObject->addComponent<RTLightComponent>();
  light->LightIntensity = 2;
  // The intensity was changed after the component woke, so it is applied again. The published
  // direction is the reverse of forward: the light shines down, so y is +1, and w is 0.
  light->Apply();
  Vector4 towardLight = Shader::getGlobalVector(Shader::propertyToID("RTLightDirection"));
  EXPECT_NEAR(towardLight.y, 1, 1e-5);
  EXPECT_NEAR(towardLight.x, 0, 1e-5);
  EXPECT_EQ(towardLight.w, 0);
  EXPECT_FLOAT_EQ(Shader::getGlobalFloat(RTLightComponent::mRTLightIntensity), 2);
  EXPECT_EQ(Shader::getGlobalVector(RTLightComponent::mRTLightColor), (Vector4{1, 1, 1, 1}));
}

TEST_F(AtmosphereTest, CloudsSweepTheirRanges) {
  // Both functions take the time as an argument, so a bare controller without an object or a frame
  // is enough.
  CloudController c;
  // Both values run up and back down. Size climbs 0 to 1 in 10 s and repeats every 20 s, so 50 s,
  // two rounds and a half, gives 1. Noise gains 10 a second up to 500 at 50 s and is back at 0 at
  // 100 s.
  struct Case {
    float t, size, noise;
  } cases[] = {{0, 0, 0}, {5, 0.5f, 50}, {10, 1, 100}, {20, 0, 200}, {50, 1, 500}, {100, 0, 0}};
  for (auto k : cases) {
    SCOPED_TRACE(k.t);
    EXPECT_NEAR(c.CloudSizeAt(k.t), k.size, 1e-4);
    EXPECT_NEAR(c.NoiseScaleAt(k.t), k.noise, 1e-2);
  }
  // An empty range stays at its start; a reversed one sweeps between its ends.
  c.sizeRange = {0.3f, 0.3f};
  EXPECT_FLOAT_EQ(c.CloudSizeAt(7), 0.3f);
  c.sizeRange = {1, 0};
  EXPECT_NEAR(c.CloudSizeAt(0), 1, 1e-5);
  EXPECT_NEAR(c.CloudSizeAt(5), 0.5f, 1e-5);
  EXPECT_NEAR(c.CloudSizeAt(10), 0, 1e-5);
}

TEST_F(AtmosphereTest, CloudsWriteTheirMaterialEachFrame) {
  auto* cloud = GameObject::create("Clouds")->addComponent<CloudController>();
  engine_.runFrame();  // no material: nothing to write, nothing fails
  cloud->material = Material::create(nullptr);
  // Thirty frames are about one second, well inside the first rise of both sweeps, so the plain
  // formulas t / 10 and t * 10 hold.
  for (int i = 0; i < 30; ++i) engine_.runFrame();
  float t = static_cast<float>(engine::time().time);
  EXPECT_NEAR(cloud->material->getFloat(Shader::propertyToID("_CloudSize")), t / 10, 1e-4);
  EXPECT_NEAR(cloud->material->getFloat(Shader::propertyToID("_NoiseScale")), t * 10, 1e-2);
  // The values belong to the material alone; the global of the same name must still be unset.
  EXPECT_EQ(Shader::getGlobalValue(Shader::propertyToID("_CloudSize")).index(), 0u);
}

TEST(HeaderAttributeTest, DefaultsToAYellowThirteenPointHeader) {
  MyHeaderAttribute plain("Fog");
  EXPECT_EQ(plain.color, (Color{1, 235.0f / 255.0f, 4.0f / 255.0f, 1}));
  EXPECT_EQ(plain.fontSize, 13);
  MyHeaderAttribute big("Wind", {0, 1, 0, 1}, 20);
  EXPECT_EQ(big.header, "Wind");
  EXPECT_EQ(big.fontSize, 20);
  EXPECT_EQ(MyHeaderAttribute("Light", {1, 0, 0, 1}).fontSize, 13);
}

class FogRenderTest : public RenderTest {
 protected:
  // The shaders are registered after the base set-up and before the test body, which looks one up
  // by name.
  void SetUp() override {
    RenderTest::SetUp();
    RegisterRenderShaders();
    HightFog::count = 0;
  }
};

TEST_F(FogRenderTest, ACubeBelowTheFogTakesTheFogColour) {
  RenderPipeline::current().ambientLight = {1, 1, 1, 1};  // no light: the colour as it is
  addCamera();
  auto grey = Material::create(Shader::find("Custom/LitHightFog"));
  grey->setColor("_Color", {0.5f, 0.5f, 0.5f, 1});
  addCube("Cube", {0, 0, 0}, grey, 2);
  GameObject* go = GameObject::create("Fog");
  go->setActive(false);
  auto* fog = go->addComponent<HightFog>();
  // The cube sits around y = 0, under both heights, so the fog covers it completely and no grey is
  // left in the red. The heights are set before the object wakes, which publishes them.
  fog->HightFogInitY = 4;
  fog->HightFogEndY = 2;
  fog->HightFogColor = {1, 0, 0, 1};
  go->setActive(true);
  EXPECT_PIXEL(renderScreen(), 32, 32, kRed);
  fog->setEnabled(false);  // keyword off: the cube's own colour
  // White ambient light leaves 0.5 grey unchanged, and 0.5 * 255 = 127.5 rounds to 128.
  EXPECT_PIXEL(renderScreen(), 32, 32, (Rgba32{128, 128, 128, 255}));
}

}  // namespace
}  // namespace rendertest
