#include "engine/core/render_settings.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/shader.h"

using namespace engine;

TEST(RenderSettingsTest, EachEngineStartsFromTheDefaults) {
  {
    Engine e;
    EXPECT_EQ(QualitySettings::getQualityLevel(), 2);
    QualitySettings::setQualityLevel(0);
    Shader::setGlobalMaximumLOD(100);
    EXPECT_EQ(QualitySettings::getQualityLevel(), 0);
    EXPECT_EQ(Shader::globalMaximumLOD(), 100);
  }
  Engine e;
  EXPECT_EQ(QualitySettings::getQualityLevel(), 2);
  EXPECT_GT(Shader::globalMaximumLOD(), 300);
}

TEST(RenderSettingsTest, QualityLevelIsClampedToThePresets) {
  Engine e;
  // The defaults allow levels 0 to 2, so 7 ends at 2 and -1 at 0.
  QualitySettings::setQualityLevel(7);
  EXPECT_EQ(QualitySettings::getQualityLevel(), 2);
  QualitySettings::setQualityLevel(-1);
  EXPECT_EQ(QualitySettings::getQualityLevel(), 0);
  // With a single name, index 0 is the sole valid level, so asking for 1 gives 0.
  QualitySettings::setNames({"Only"});
  QualitySettings::setQualityLevel(1);
  EXPECT_EQ(QualitySettings::getQualityLevel(), 0);
}

TEST(RenderSettingsTest, VolumeProfileHoldsNamedEffects) {
  Engine e;
  auto* volume = GameObject::create("GlobalVolume")->addComponent<Volume>();
  volume->profile()->add("Bloom")->active = false;
  volume->profile()->add("Vignette");
  ASSERT_NE(volume->profile()->find("Vignette"), nullptr);
  EXPECT_TRUE(volume->profile()->find("Vignette")->active);
  EXPECT_FALSE(volume->profile()->find("Bloom")->active);
  EXPECT_EQ(volume->profile()->find("Tonemapping"), nullptr);
  EXPECT_EQ(GameObject::find("GlobalVolume")->getComponent<Volume>(), volume);
}
