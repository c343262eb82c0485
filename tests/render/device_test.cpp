/*
 * Checks that a GpuConventionsOverride changes the depth and row-order flags gpuInfo() reports
 * while it lives. Overrides nest: the inner one, with both flags flipped, wins until its scope
 * ends, then the outer's values return, and at last the device's own.
 */
#include "engine/render/device.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;

TEST(GpuConventionsOverride, ReportsTheGivenConventionsAndRestoresTheDevicesNested) {
  // A copy, so the overrides below cannot change it.
  const GpuInfo native = gpuInfo();
  EXPECT_FALSE(native.usesReversedZBuffer) << "depth is not reversed on this platform";
  EXPECT_FALSE(native.uvStartsAtTop) << "texture row 0 is the bottom row on this platform";
  {
    GpuConventionsOverride outer(true, false);
    EXPECT_TRUE(gpuInfo().usesReversedZBuffer);
    EXPECT_FALSE(gpuInfo().uvStartsAtTop);
    {
      GpuConventionsOverride inner(false, true);
      EXPECT_FALSE(gpuInfo().usesReversedZBuffer);
      EXPECT_TRUE(gpuInfo().uvStartsAtTop);
      EXPECT_EQ(gpuInfo().maxTextureSize, native.maxTextureSize) << "only the conventions change";
    }
    EXPECT_TRUE(gpuInfo().usesReversedZBuffer);
    EXPECT_FALSE(gpuInfo().uvStartsAtTop);
  }
  EXPECT_EQ(gpuInfo().usesReversedZBuffer, native.usesReversedZBuffer);
  EXPECT_EQ(gpuInfo().uvStartsAtTop, native.uvStartsAtTop);
}

}  // namespace
