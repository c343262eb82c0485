/*
 * Compares what is still alive on the GPU with zero, and the error count with the one taken at
 * construction.
 */
#include "support/gpu_leak_check.h"

#include <gtest/gtest.h>

#include "engine/render/batch_renderer.h"
#include "engine/render/device.h"
#include "engine/render/gpu_object.h"

namespace testsupport {

// Errors raised earlier are not charged to this test: with 3 before, 3 afterwards passes and 4
// fails.
GpuLeakCheck::GpuLeakCheck() : errorsBefore_(engine::RenderDevice::get().errorCount()) {}

void GpuLeakCheck::expectNothingLeft() const {
  const engine::BatchLiveCounts live = engine::BatchRenderer::liveCounts();
  EXPECT_EQ(live.groups, 0) << "batch groups outlived their engine";
  EXPECT_EQ(live.batches, 0) << "batches outlived their engine";
  EXPECT_EQ(live.registrations, 0) << "mesh or material registrations outlived their engine";
  EXPECT_EQ(live.buffers, 0) << "GPU buffers outlived their engine";
  EXPECT_EQ(engine::GpuResources::processLive(), 0) << "GPU objects outlived their engine";
  EXPECT_EQ(engine::RenderDevice::get().errorCount(), errorsBefore_) << "GL errors";
}

}  // namespace testsupport
