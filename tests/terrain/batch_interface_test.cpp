/*
 * Renders small scenes through the batch renderer and checks pixels, recorded culling views, log
 * lines and live counts. The drawing tests prepare a TestBatcher with setUpCubes, adjust it, call
 * InitBatcher, render and then Dispose. A cull callback set on the batcher supplies hand-made
 * commands where a test needs faulty or unusual output. Other tests use BatchGroup, GpuBuffer and
 * TempAllocator directly. Where a drawing test counts errors, the LogCapture is opened after init,
 * so that setup messages stay out of the count.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/render/temp_allocator.h"
#include "render/render_fixture.h"
#include "terrain/batcher_fixture.h"

using namespace batchtest;
using rendertest::kClear;

namespace {

constexpr Rgba32 kRedPixel{255, 0, 0, 255};
constexpr Rgba32 kGreenPixel{0, 255, 0, 255};
constexpr Rgba32 kYellowPixel{255, 255, 0, 255};

// Two cubes in view (left red, right green) and one far to the right, outside it.
struct Scene {
  // Parallel lists: position i goes with colour i, and i is also the instance index expected in
  // the visible lists.
  std::vector<glm::vec3> at{{-1.5f, 0, 0}, {1.5f, 0, 0}, {12, 0, 0}};
  std::vector<glm::vec4> colours{{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}};
};

void setUpCubes(TestBatcher& b, const Scene& s, bool perInstanceColour = true) {
  // 48 bytes hold a packed matrix; with the optional 16-byte colour an instance takes 64.
  b.perInstance = {{"_BatchObjectToWorld", 48}};
  if (perInstanceColour) b.perInstance.push_back({"_Color", 16});
  b.count = int(s.at.size());
  // Used for culling only; the matrices come from the copy in the value callback below. A test can
  // therefore change positions without moving what is drawn.
  b.positions = s.at;
  b.mesh = Mesh::cube();
  b.material = Material::create(Shader::find("Batch/Unlit"));
  // Yellow is in no Scene colour, so it shows only when the shader reads the material.
  b.material->setColor("_Color", {1, 1, 0, 1});
  // Captures copies, so the callback does not depend on s after this function returns.
  b.value = [at = s.at, colours = s.colours](WCBufferWriter& w, int k, int t, int size) {
    cubeValues(w, k, t, size, at, colours);
  };
}

int errors(const LogCapture& log) {
  int n = 0;
  for (auto& l : log.lines()) n += l.level == LogLevel::Error;
  return n;
}

TEST_P(BatchTest, InstancesDrawWhereExpectedAndCulledOnesAreLeftOut) {
  // A 1 KiB window holds 14 of these 64-byte instances, so the three cubes still share one batch
  // and one command is right in both modes.
  if (constant()) BatchRenderer::current().setConstantWindowOverride(1024);
  Camera* camera = addCamera();
  camera->cullingMask = 0x5;
  Scene s;
  TestBatcher b;
  setUpCubes(b, s);
  ASSERT_TRUE(b.InitBatcher());
  // Switched on before the render, because the views checked below come from it.
  BatchRenderer::current().setRecording(true);
  Bitmap image = renderScreen();
  EXPECT_PIXEL(image, 6, 16, kRedPixel);
  EXPECT_PIXEL(image, 25, 16, kGreenPixel);
  EXPECT_PIXEL(image, 16, 16, kClear);
  EXPECT_PIXEL(image, 16, 3, kClear);

  auto& views = BatchRenderer::current().recordedViews();
  ASSERT_EQ(views.size(), 1u);
  const RecordedView& v = views[0];
  EXPECT_EQ(v.viewType, BatchCullingViewType::Camera);
  EXPECT_EQ(v.planes.size(), 6u);
  ASSERT_EQ(v.splits.size(), 1u);
  EXPECT_EQ(v.splits[0].cullingPlaneCount, 6);
  EXPECT_EQ(v.cullingLayerMask, 0x5u);
  EXPECT_EQ(v.lod.cameraPosition, glm::vec3(0, 0, -5));
  EXPECT_FLOAT_EQ(v.lod.fieldOfView, 60);
  // Only xyz is measured: with a unit normal, w is a distance in world units.
  for (const glm::vec4& p : v.planes) EXPECT_NEAR(glm::length(glm::vec3(p)), 1, 1e-5);
  ASSERT_EQ(v.groups.size(), 1u);
  ASSERT_EQ(v.groups[0].commands.size(), 1u);
  // Instance 2 at x = 12 is absent because culling left it out, not because the renderer refused
  // it, so dropped stays 0.
  EXPECT_EQ(v.groups[0].visible[0], (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(v.groups[0].dropped, 0);
  b.Dispose();
}

TEST_P(BatchTest, InstancesOfLaterWindowsReadTheirOwnWindow) {
  if (!constant()) GTEST_SKIP() << "one window in Raw mode";
  // 1 KiB windows of 48 + 16 bytes per instance hold 14 instances: 30 cubes make 3 batches.
  BatchRenderer::current().setConstantWindowOverride(1024);
  addCamera({0, 0, -12});
  Scene s;
  s.at.clear();
  s.colours.clear();
  for (int i = 0; i < 30; ++i) {
    s.at.push_back({-7.25f + 0.5f * i, 0, 0});
    // With 14 per window, instances 28 and 29 are the first two of window 2. If that batch read
    // window 0, they would take the green data of instances 0 and 1 and no red would appear.
    s.colours.push_back(i < 28 ? glm::vec4(0, 1, 0, 1) : glm::vec4(1, 0, 0, 1));
  }
  TestBatcher b;
  setUpCubes(b, s);
  for (auto& p : b.positions) p = {0, 0, 0};  // every instance passes the culling
  b.mesh = Mesh::cube(0.5f);
  ASSERT_TRUE(b.InitBatcher());
  ASSERT_EQ(b.batchcount, 3);
  Bitmap image = renderScreen();
  // The last two cubes (batch 2) are red, the rest green.
  int red = 0, green = 0;
  // Scans the middle row. 28 green cubes against 2 red leave a wide margin, so blended or cut-off
  // pixels at the edges do not upset the ratio.
  for (int x = 0; x < 32; ++x) {
    if (rendertest::near(image.at(x, 16), kRedPixel)) ++red;
    if (rendertest::near(image.at(x, 16), kGreenPixel)) ++green;
  }
  EXPECT_GT(red, 0);
  EXPECT_GT(green, 4 * red);
  b.Dispose();
}

TEST_P(BatchTest, AMissingPropertyIsReadFromTheMaterial) {
  addCamera();
  Scene s;
  TestBatcher b;
  // Without _Color in the layout the batch has no metadata for it, so the window offers no colour
  // to read.
  setUpCubes(b, s, false);
  ASSERT_TRUE(b.InitBatcher());
  Bitmap image = renderScreen();
  EXPECT_PIXEL(image, 6, 16, kYellowPixel);
  EXPECT_PIXEL(image, 25, 16, kYellowPixel);
  b.Dispose();
}

TEST_P(BatchTest, ANullMeshOrMaterialDrawsNothing) {
  addCamera();
  for (bool nullMesh : {true, false}) {
    Scene s;
    TestBatcher b;
    setUpCubes(b, s);
    if (nullMesh)
      b.mesh = nullptr;
    else
      b.material = nullptr;
    // Init accepts the null, and rendering then skips the instances without an Error line.
    ASSERT_TRUE(b.InitBatcher());
    LogCapture log;
    Bitmap image = renderScreen();
    EXPECT_PIXEL(image, 6, 16, kClear);
    EXPECT_EQ(errors(log), 0);
    b.Dispose();
  }
}

// One good command for the red cube, one bad one of each kind for the green.
TEST_P(BatchTest, ABadCommandIsDroppedWhileTheRestDraw) {
  if (constant()) BatchRenderer::current().setConstantWindowOverride(1024);
  addCamera();
  struct Case {
    const char* what;
    std::function<void(TestBatcher&, CullingOutput&)> spoil;
  };
  // The arrays hold two entries, so offset 2 is the first position past them. Count 0xFFFFFFFF
  // plus offset 1 wraps to 0 in 32 bits, so a bounds check on a 32-bit sum would let it through.
  // Instance 5 lies outside a batch of three.
  const Case cases[] = {
      {"entries outside the visible array",
       [](TestBatcher&, CullingOutput& o) { o.drawCommands[1].visibleOffset = 2; }},
      {"a count past the array",
       [](TestBatcher&, CullingOutput& o) { o.drawCommands[1].visibleCount = 0xFFFFFFFFu; }},
      {"a batch not in the group",
       [](TestBatcher&, CullingOutput& o) { o.drawCommands[1].batchID = BatchId{999999}; }},
      {"an unregistered mesh",
       [](TestBatcher&, CullingOutput& o) { o.drawCommands[1].meshID = MeshId{999999}; }},
      {"an instance beyond the window",
       [](TestBatcher&, CullingOutput& o) { o.visibleInstances[1] = 5; }},
      {"a range past the commands",
       [](TestBatcher&, CullingOutput& o) {
         // Range 0 shrinks to the good command, otherwise it would still draw the green cube.
         // Range 1 then claims commands 1 to 5 of an array of two.
         o.drawRanges[0].drawCommandsCount = 1;
         o.drawRanges[1] = {1, 5, {}};
         o.drawRangeCount = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    TestBatcher b;
    setUpCubes(b, s);
    // Builds valid output with one command per cube and spoils it last, so the fault is the only
    // difference. The ids are read here, at render time, because they exist only after
    // InitBatcher.
    b.cull = [&](TestBatcher& self, const CullingContext&, CullingOutput& o) {
      o.drawCommands = IBatcher::Malloc<BatchDrawCommand>(2);
      o.visibleInstances = IBatcher::Malloc<uint32_t>(2);
      o.drawRanges = IBatcher::Malloc<BatchDrawRange>(2);
      for (int i = 0; i < 2; ++i) {
        o.visibleInstances[i] = uint32_t(i);
        o.drawCommands[i] = {};
        o.drawCommands[i].visibleOffset = uint32_t(i);
        o.drawCommands[i].visibleCount = 1;
        o.drawCommands[i].batchID = self._batchIDs[0];
        o.drawCommands[i].meshID = self._meshIDs[0];
        o.drawCommands[i].materialID = self._materialID;
      }
      o.drawRanges[0] = {0, 2, {}};
      o.drawCommandCount = 2;
      o.visibleInstanceCount = 2;
      o.drawRangeCount = 1;
      c.spoil(self, o);
    };
    ASSERT_TRUE(b.InitBatcher());
    LogCapture log;
    Bitmap image = renderScreen();
    EXPECT_PIXEL(image, 6, 16, kRedPixel);
    EXPECT_PIXEL(image, 25, 16, kClear);
    EXPECT_EQ(errors(log), 1);
    renderScreen();  // the same frame: no second line
    EXPECT_EQ(errors(log), 1);
    // Moving on to a new frame allows the same fault to be reported again.
    engine_->runFrame();  // renders too
    EXPECT_EQ(errors(log), 2) << "one line per frame";
    b.Dispose();
  }
}

TEST_P(BatchTest, AThrowingCallbackIsLoggedAndItsGroupDrawsNothing) {
  addCamera();
  Scene s;
  TestBatcher thrower, good;
  setUpCubes(thrower, s);
  // Sets a count with no array behind it before throwing, so the renderer has to discard this
  // output rather than read it.
  thrower.cull = [](TestBatcher&, const CullingContext&, CullingOutput& o) {
    o.drawCommandCount = 1;  // half-filled, then gone
    throw std::runtime_error("culling failed");
  };
  // One cube, on the right. The thrower's red cube would have covered pixel 6, so a clear pixel
  // there shows that its group was skipped while the later group still drew.
  Scene right;
  right.at = {{1.5f, 0, 0}};
  right.colours = {{0, 1, 0, 1}};
  setUpCubes(good, right);
  ASSERT_TRUE(thrower.InitBatcher());
  ASSERT_TRUE(good.InitBatcher());
  LogCapture log;
  Bitmap image = renderScreen();
  EXPECT_TRUE(log.contains("culling failed"));
  EXPECT_PIXEL(image, 6, 16, kClear);
  EXPECT_PIXEL(image, 25, 16, kGreenPixel);
  thrower.Dispose();
  good.Dispose();
}

TEST_P(BatchTest, EveryCameraRenderIsAViewAndGroupsRunInCreationOrder) {
  Camera* a = addCamera({0, 0, -5});
  Camera* b = addCamera({0, 0, -9});
  // Depth orders the cameras, so a renders before b in the full render.
  b->depth = 1;
  b->cullingMask = 2;
  // Declared before the groups, whose callbacks hold a reference to it.
  std::vector<std::string> calls;
  BatchGroup first(
      [&](BatchGroup&, const CullingContext& c, CullingOutput&, intptr_t user) {
        // The mask tells the cameras apart: 4294967295 has all 32 bits set and belongs to a, 2
        // belongs to b. The 7 is the user value given at construction.
        calls.push_back("first " + std::to_string(c.cullingLayerMask) + " " + std::to_string(user));
        return JobHandle{};
      },
      7);
  BatchGroup second([&](BatchGroup&, const CullingContext& c, CullingOutput&, intptr_t) {
    calls.push_back("second " + std::to_string(c.cullingLayerMask));
    return JobHandle{};
  });
  BatchRenderer::current().setRecording(true);
  RenderPipeline::current().render();
  RenderContext context;
  // Rendering one camera directly adds a view with a new viewID, although camera a has already had
  // one.
  RenderPipeline::current().renderSingleCamera(context, a);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"first 4294967295 7", "second 4294967295", "first 2 7",
                                      "second 2", "first 4294967295 7", "second 4294967295"}));
  auto& views = BatchRenderer::current().recordedViews();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[1].lod.cameraPosition, glm::vec3(0, 0, -9));
  EXPECT_NE(views[0].viewID, views[1].viewID);
  EXPECT_NE(views[0].viewID, views[2].viewID);
  // Disposing a group ends its callbacks in later views and leaves the first group running.
  second.dispose();
  calls.clear();
  RenderPipeline::current().renderSingleCamera(context, a);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 4294967295 7"}));
}

TEST_P(BatchTest, RegistrationsAreCountedPerGroup) {
  BatchGroup g(
      [](BatchGroup&, const CullingContext&, CullingOutput&, intptr_t) { return JobHandle{}; });
  MeshPtr cube = Mesh::cube(), quad = Mesh::quad();
  MaterialPtr m = Material::create(Shader::find("Batch/Unlit"));
  MeshId a = g.registerMesh(cube);
  // Registering the same mesh again returns the same id and raises its count, so two unregisters
  // are needed to free it.
  MeshId again = g.registerMesh(cube);
  MeshId other = g.registerMesh(quad);
  EXPECT_TRUE(a);
  EXPECT_EQ(a, again);
  EXPECT_NE(a, other);
  EXPECT_FALSE(g.registerMesh(nullptr));
  MaterialId mat = g.registerMaterial(m);
  EXPECT_EQ(g.registerMaterial(m), mat);
  // Both counts are 3, for different reasons: the group counts mesh calls, cube twice and quad
  // once, while liveCounts counts the ids of cube, quad and material.
  EXPECT_EQ(g.meshRegistrations(), 3);
  EXPECT_EQ(BatchRenderer::liveCounts().registrations, 3);  // distinct ids
  g.unregisterMesh(a);
  EXPECT_EQ(BatchRenderer::liveCounts().registrations, 3) << "still held once";
  g.unregisterMesh(a);
  EXPECT_EQ(BatchRenderer::liveCounts().registrations, 2);
  g.unregisterMesh(MeshId{});  // null: nothing
  g.unregisterMaterial(MaterialId{});
  // These two registrations are not undone one by one; dispose has to release them together with
  // the quad and the material.
  EXPECT_EQ(g.registerMesh(cube), g.registerMesh(cube)) << "a fresh id once freed";
  g.dispose();
  EXPECT_EQ(BatchRenderer::liveCounts().registrations, 0);
  EXPECT_EQ(BatchRenderer::liveCounts().groups, 0);
  EXPECT_FALSE(g.registerMesh(cube)) << "a disposed group registers nothing";
}

TEST_P(BatchTest, AddBatchRefusesWindowsOutsideTheBuffer) {
  BatchGroup g(
      [](BatchGroup&, const CullingContext&, CullingOutput&, intptr_t) { return JobHandle{}; });
  GpuBuffer buffer(GpuBufferTarget::Raw, GpuBufferUsage::LockBufferForWrite, 64, 16);  // 1 KiB
  MetadataValue m{Shader::propertyToID("_X"), 0};
  LogCapture log;
  EXPECT_FALSE(g.addBatch({&m, 1}, 0, 0, 0));
  // The buffer ends at byte 1024, so a window starting there has no bytes.
  EXPECT_FALSE(g.addBatch({&m, 1}, buffer.handle(), 1024, 0));
  EXPECT_FALSE(g.addBatch({&m, 1}, buffer.handle(), -16, 0));
  // A constant buffer is bound as a range, so its offset must be aligned and its size given.
  if (constant()) {
    EXPECT_FALSE(g.addBatch({&m, 1}, buffer.handle(), 8, 512)) << "off the alignment";
    EXPECT_FALSE(g.addBatch({&m, 1}, buffer.handle(), 0, 0)) << "no window size";
  }
  EXPECT_EQ(errors(log), constant() ? 5 : 3);
  // Bytes 512 to 1024 end exactly at the end of the buffer, which is allowed.
  BatchId ok = g.addBatch({&m, 1}, buffer.handle(), 512, 512);
  EXPECT_TRUE(ok);
  EXPECT_EQ(BatchRenderer::liveCounts().batches, 1);
  g.removeBatch(ok);
  EXPECT_EQ(BatchRenderer::liveCounts().batches, 0);
  buffer.release();
  // A repeated release must do nothing.
  buffer.release();
}

TEST_P(BatchTest, GpuBufferLocksAreChecked) {
  GpuBuffer buffer(GpuBufferTarget::Raw, GpuBufferUsage::LockBufferForWrite, 4, 16);
  LogCapture log;
  // 3 + 2 = 5 elements, in a buffer of four.
  EXPECT_TRUE(buffer.lockForWrite<glm::vec4>(3, 2).empty()) << "past the end";
  EXPECT_TRUE(buffer.lockForWrite<glm::vec4>(-1, 1).empty());
  EXPECT_FALSE(buffer.unlockAfterWrite<glm::vec4>(0)) << "not locked";
  // Covers elements 1 and 2, so view index 1 is element 2 at byte 32, where readBytes looks below.
  auto view = buffer.lockForWrite<glm::vec4>(1, 2);
  ASSERT_EQ(view.length(), 2);
  EXPECT_TRUE(buffer.lockForWrite<glm::vec4>(0, 1).empty()) << "a second lock";
  EXPECT_TRUE(view.store(1, glm::vec4(3)));
  EXPECT_FALSE(view.store(2, glm::vec4(4))) << "outside the view";
  // A refused unlock keeps the lock, so the store and the smaller unlock that follow still work.
  EXPECT_FALSE(buffer.unlockAfterWrite<glm::vec4>(3)) << "above the locked count";
  // The two bad locks, the early unlock, the second lock and the oversized unlock log one line
  // each. The store outside the view only returns false.
  EXPECT_EQ(errors(log), 5);
  view.store(0, glm::vec4(2));
  EXPECT_TRUE(buffer.unlockAfterWrite<glm::vec4>(2));
  std::vector<uint8_t> bytes = buffer.readBytes(32, 16);
  ASSERT_EQ(bytes.size(), 16u);
  float f;
  std::memcpy(&f, bytes.data(), 4);
  EXPECT_EQ(f, 3.0f);
  // A buffer of zero elements is invalid and not counted, so the live count stays at 1.
  GpuBuffer none(GpuBufferTarget::Raw, GpuBufferUsage::LockBufferForWrite, 0, 16);
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(BatchRenderer::liveCounts().buffers, 1);
}

TEST_P(BatchTest, TemporaryBlocksAreAlignedAndFreedAtTheEndOfTheFrame) {
  for (size_t alignment : {1, 4, 16, 64, 256}) {
    // 24 is no multiple of 16, 64 or 256, so blocks packed end to end would miss these alignments.
    void* p = TempAllocator::allocate(24, alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    std::memset(p, 0xAB, 24);
  }
  void* big = TempAllocator::allocate(1 << 20, 16);
  ASSERT_NE(big, nullptr);
  std::memset(big, 1, 1 << 20);
  LogCapture log;
  // 3 is not a power of two, so the request is refused with null and one Error line.
  EXPECT_EQ(TempAllocator::allocate(8, 3), nullptr);
  EXPECT_EQ(errors(log), 1);
  // Five small blocks and the large one; the refused request adds none. The pointers above stop
  // being valid with the frame that ends below.
  EXPECT_EQ(TempAllocator::current().liveBlocks(), 6u);
  engine_->runFrame();
  EXPECT_EQ(TempAllocator::current().liveBlocks(), 0u);
}

}  // namespace

namespace {

// A light looking straight down, two cascades; a caster near the camera and
// one 30 units on; each command marks the cascades its cube meets.
TEST_P(BatchTest, ALightViewDrawsShadowCastersIntoEachCascadeOfTheirMask) {
  Camera* camera = addCamera();
  GameObject* sun = GameObject::create("Sun");
  // A quarter turn about x points forward to -y, as checked below.
  sun->transform()->setLocalRotation(Quaternion::euler(90, 0, 0));
  auto* light = sun->addComponent<Light>();
  light->shadows = true;
  light->shadowCascades = 2;
  ASSERT_NEAR(light->transform()->forward().y, -1, 1e-5);
  Scene s;
  // With the camera at z = -5 the casters are 5 and 35 units ahead, one for each cascade.
  s.at = {{0, 0, 0}, {0, 0, 30}};
  s.colours = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  TestBatcher b;
  setUpCubes(b, s);
  std::vector<uint16_t> masks;
  b.cull = [&](TestBatcher& self, const CullingContext& c, CullingOutput& o) {
    o.drawCommands = IBatcher::Malloc<BatchDrawCommand>(3);
    o.visibleInstances = IBatcher::Malloc<uint32_t>(3);
    o.drawRanges = IBatcher::Malloc<BatchDrawRange>(2);
    for (uint32_t t = 0; t < 2; ++t) {
      uint16_t mask = 0;
      for (size_t k = 0; k < c.cullingSplits.size(); ++k) {
        // Each split names its own slice of the shared plane list, and bit k is set when the cube
        // meets split k. The same callback serves the camera view, so the loop follows the number
        // of splits it is given.
        const CullingSplit& sp = c.cullingSplits[k];
        glm::vec3 p = s.at[t];
        if (CullingHelper::CalcIntersection(c.cullingPlanes, sp.cullingPlaneOffset,
                                            sp.cullingPlaneCount,
                                            {{p.x, p.y, p.z}, {0.5f, 0.5f, 0.5f}}))
          mask |= uint16_t(1u << k);
      }
      if (c.viewType == BatchCullingViewType::Light) masks.push_back(mask);
      o.visibleInstances[t] = t;
      o.drawCommands[t] = {};
      o.drawCommands[t].visibleOffset = t;
      o.drawCommands[t].visibleCount = 1;
      o.drawCommands[t].batchID = self._batchIDs[0];
      o.drawCommands[t].meshID = self._meshIDs[0];
      o.drawCommands[t].materialID = self._materialID;
      o.drawCommands[t].splitVisibilityMask = mask;
    }
    // The third command repeats cube 0 through its own visible entry, in a range without a shadow
    // casting mode set. The value 77 only marks it, so that it can be recognised in the recorded
    // light view.
    o.visibleInstances[2] = 0;
    o.drawCommands[2] = o.drawCommands[0];
    o.drawCommands[2].visibleOffset = 2;
    o.drawCommands[2].sortingPosition = 77;  // casts no shadow
    o.drawRanges[0] = {0, 2, {}};
    o.drawRanges[0].filterSettings.shadowCastingMode = ShadowCastingMode::On;
    o.drawRanges[1] = {2, 1, {}};
    o.drawCommandCount = 3;
    o.visibleInstanceCount = 3;
    o.drawRangeCount = 2;
  };
  ASSERT_TRUE(b.InitBatcher());
  BatchRenderer::current().setRecording(true);
  renderScreen();

  auto& views = BatchRenderer::current().recordedViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].viewType, BatchCullingViewType::Camera);
  EXPECT_EQ(views[0].groups[0].commands.size(), 3u) << "camera views draw every range";
  const RecordedView& lv = views[1];
  EXPECT_EQ(lv.viewType, BatchCullingViewType::Light);
  // Six planes for each cascade in one list, so the planes of cascade 1 start at 6.
  EXPECT_EQ(lv.planes.size(), 12u);
  ASSERT_EQ(lv.splits.size(), 2u);
  EXPECT_EQ(lv.splits[1].cullingPlaneOffset, 6);
  EXPECT_EQ(lv.splits[1].cullingPlaneCount, 6);
  EXPECT_EQ(lv.splits[1].cascadeIndex, 1);
  EXPECT_EQ(lv.lod.cameraPosition, glm::vec3(0, 0, -5)) << "the camera's LOD parameters";
  EXPECT_EQ(lv.cullingLayerMask, camera->cullingMask);
  ASSERT_EQ(lv.groups[0].commands.size(), 2u) << "shadow-casting ranges only";
  for (auto& c : lv.groups[0].commands) EXPECT_NE(c.sortingPosition, 77);
  // Cube 0 meets only cascade 0 (bit 0, value 1) and cube 1 only cascade 1 (bit 1, value 2). The
  // camera view adds nothing to masks.
  EXPECT_EQ(masks, (std::vector<uint16_t>{1, 2}));

  // Each cascade holds the depth of its own caster where the light sees it, and nothing else.
  BatchRenderer& r = BatchRenderer::current();
  const int n = r.shadowMapSize;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("cascade " + std::to_string(k));
    std::vector<float> depth = r.readShadowCascade(light, k);
    ASSERT_EQ(depth.size(), size_t(n * n));
    glm::mat4 vp = r.shadowViewProjection(light, k);
    // Projects a world point to a texel by mapping -1..1 to 0..n, so 0 lands on n / 2. The depth
    // array is then indexed by row: y * n + x.
    auto texel = [&](glm::vec3 world) {
      glm::vec4 clip = vp * glm::vec4(world, 1);
      glm::vec3 ndc = glm::vec3(clip) / clip.w;
      int x = int((ndc.x * 0.5f + 0.5f) * n), y = int((ndc.y * 0.5f + 0.5f) * n);
      return std::pair{x, y};
    };
    // Aims half a unit above the centre, at the top face, because light from straight above meets
    // that surface first.
    auto [x, y] = texel(s.at[k] + glm::vec3(0, 0.5f, 0));
    ASSERT_TRUE(x >= 0 && x < n && y >= 0 && y < n);
    // 1.0 is the depth of an untouched texel, so a smaller value means something was drawn there.
    EXPECT_LT(depth[size_t(y) * n + x], 1.0f) << "the caster's top face";
    int covered = 0;
    for (float d : depth) covered += d < 1.0f;
    // A single cube should leave more than half of the map empty.
    EXPECT_LT(covered, n * n / 2);
    auto [ox, oy] = texel(s.at[1 - k]);
    // The other caster may project outside this cascade's map, where there is no texel to compare.
    if (ox >= 0 && ox < n && oy >= 0 && oy < n) {
      EXPECT_EQ(depth[size_t(oy) * n + ox], 1.0f) << "the other cascade's caster";
    }
  }
  // Only cascades 0 and 1 exist; a higher index yields an empty result.
  EXPECT_TRUE(r.readShadowCascade(light, 2).empty());
  b.Dispose();
}

}  // namespace
