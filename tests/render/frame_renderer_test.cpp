// Camera rendering as a service: every engine that renders gets it from the
// renderer without being asked, after the render hooks; the others get nothing.
#include "engine/render/frame_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/gpu_object.h"
#include "engine/render/pipeline.h"

using namespace engine;

namespace {

// Counts the camera entries in the engine's frame loop and checks that each one found sits under
// PostLateUpdate.
int cameraSystems(const Engine& e) {
  int n = 0;
  for (auto& system : e.frameLoop().systems)
    for (auto& sub : system.subSystems)
      if (sub.type == typeid(render::Cameras)) {
        EXPECT_EQ(system.type, typeid(loop::PostLateUpdate));
        ++n;
      }
  return n;
}

TEST(FrameRenderer, OnlyEnginesThatRenderGetItOnceAndInstallingAgainAddsNothing) {
  for (bool render : {false, true}) {
    EngineOptions o;
    o.render = render;
    Engine e(o);
    EXPECT_EQ(cameraSystems(e), render ? 1 : 0) << "render " << render;
    // The return value tells whether the engine renders. Construction has already installed the
    // system, so a second call must leave the count at 1.
    EXPECT_EQ(render::install(e), render);
    EXPECT_EQ(cameraSystems(e), render ? 1 : 0) << "render " << render;
    // Putting back the default loop would drop the cameras if they had been added only to the
    // running one.
    e.setFrameLoop(e.defaultFrameLoop());
    EXPECT_EQ(cameraSystems(e), render ? 1 : 0) << "the default loop keeps it";
    // findService only looks, while service creates on first use, so this check does not itself
    // make a pipeline.
    EXPECT_EQ(e.findService<RenderPipeline>(), nullptr) << "no pipeline before the first frame";
  }
}

TEST(FrameRenderer, TheCamerasRenderAfterTheRenderHooks) {
  // The error count belongs to the device and carries over between engines, so only the difference
  // is tested.
  const int errorsBefore = RenderDevice::get().errorCount();
  {
    EngineOptions o;
    o.render = true;
    o.device.screenWidth = 16;
    o.device.screenHeight = 16;
    Engine e(o);
    std::vector<std::string> calls;
    e.addFrameHook(FramePhase::Render, [&] { calls.push_back("render hook"); });
    e.addFrameHook(FramePhase::EndOfFrame, [&] { calls.push_back("end hook"); });
    // The hook subscribes before the pipeline exists: it is made on first use.
    e.service<RenderPipeline>().beginContextRendering.add(
        [&](RenderContext&, const std::vector<Camera*>&) { calls.push_back("cameras"); });
    e.runFrame();
    // No camera exists here, yet the pipeline still announces its pass, once, between the two
    // hooks.
    EXPECT_EQ(calls, (std::vector<std::string>{"render hook", "cameras", "end hook"}));
  }
  // The inner block has ended, so the engine is destroyed before the live objects are counted.
  EXPECT_EQ(GpuResources::processLive(), 0) << "GPU objects outlived their engine";
  EXPECT_EQ(RenderDevice::get().errorCount(), errorsBefore) << "GL errors";
}

}  // namespace
