/*
 * Checks that a resource section leads back to the store platform it came from and that each store
 * platform has a force-update key.
 */
#include <gtest/gtest.h>

#include "config/PlatformSections.h"

TEST(PlatformSections, EverySectionNamesTheOnePlatformThatReadsIt) {
  for (auto platform : PlatformSections::StorePlatforms()) {
    engine::PlatformKind back = engine::PlatformKind::Editor;
    ASSERT_TRUE(
        PlatformSections::PlatformOfResSection(PlatformSections::ResSectionOf(platform), back));
    EXPECT_EQ(back, platform);
    EXPECT_NE(PlatformSections::ForceUpdateKeyOf(platform), nullptr);
  }
  // The editor reads the "winres" section but has no update key.
  EXPECT_STREQ(PlatformSections::ResSectionOf(engine::PlatformKind::Editor), "winres");
  EXPECT_EQ(PlatformSections::ForceUpdateKeyOf(engine::PlatformKind::Editor), nullptr);
  engine::PlatformKind any;
  EXPECT_FALSE(PlatformSections::PlatformOfResSection("macres", any));
}
