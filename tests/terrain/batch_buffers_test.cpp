/*
 * Checks how batch data is packed into GPU windows, from single floats up to whole buffers. The
 * first tests drive the writer, the packed matrix, the plane test and the small helpers without an
 * engine. The BatchAllocation tests then start an Engine, set the inputs on a TestBatcher, call
 * InitBatcher and compare counts, buffer size and live objects. Settings such as the window size
 * must be in place before InitBatcher, which derives the layout from them. The last test reads the
 * buffer back and compares it with bytes computed separately by expectedWindow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/log.h"
#include "terrain/batcher_fixture.h"

using namespace batchtest;

namespace {

// A view that records every store, in order.
struct RecordingView {
  // Points at a vector owned by the test, so a const store can still append and the test reads the
  // result through its own variable.
  std::vector<std::pair<int64_t, glm::vec4>>* stores;
  void store(int64_t index, const glm::vec4& v) const { stores->push_back({index, v}); }
};

// Gives the bit pattern through memcpy, which avoids the aliasing trouble of a pointer cast and
// also works for NaN, which never equals itself.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(WCBufferWriter, StoresWholeFloat4sInIncreasingOrder) {
  std::vector<std::pair<int64_t, glm::vec4>> stores;
  BasicWCBufferWriter<RecordingView> w;
  w.Init({&stores}, 9);
  w.Write(1.0f);
  w.Write(-1);  // the bit pattern, not a conversion
  EXPECT_TRUE(stores.empty()) << "nothing is stored before a float4 is whole";
  w.FillMemoryToAlignment(16, 7.0f);  // completes the float4
  ASSERT_EQ(stores.size(), 1u);
  // 0xFFFFFFFF is a NaN when read as a float, so == would fail. That is also why the value loop
  // below begins at 1.
  EXPECT_EQ(bits(stores[0].second.y), 0xFFFFFFFFu);
  EXPECT_EQ(stores[0].second.x, 1.0f);
  EXPECT_EQ(stores[0].second.z, 7.0f);
  EXPECT_EQ(stores[0].second.w, 7.0f);
  w.FillMemoryToAlignment(16, 9.0f);  // aligned already: nothing
  EXPECT_EQ(stores.size(), 1u);
  w.Write(glm::vec4(1, 2, 3, 4));
  w.Write(5.0f);
  // Nine floats are written, so the next byte is 36. Rounding up to 64 writes seven zeros, which
  // completes float4 2 and fills float4 3.
  w.FillMemoryToAlignment(32, 0.0f);  // float 9 of the window up to float 16
  EXPECT_EQ(w.bufferIndex, 4);
  EXPECT_EQ(w.itemIndex, 0);
  // mat4(2) has 2 on its diagonal. Without the bottom row its columns are 2,0,0 then 0,2,0 then
  // 0,0,2 then 0,0,0, which regroup into three equal float4s of 2,0,0,0.
  w.Write(IBatcher::PackedMatrix(glm::mat4(2.0f)));  // three float4s
  EXPECT_EQ(w.bufferIndex, 7);
  w.Write(3.0f);
  w.FillMemoryToEnd(0.5f);
  EXPECT_EQ(w.bufferIndex, 9);
  ASSERT_EQ(stores.size(), 9u);
  for (size_t i = 0; i < stores.size(); ++i) EXPECT_EQ(stores[i].first, int64_t(i));
  const glm::vec4 want[] = {{},           {1, 2, 3, 4},          {5, 0, 0, 0},
                            {0, 0, 0, 0}, {2, 0, 0, 0},          {2, 0, 0, 0},
                            {2, 0, 0, 0}, {3, 0.5f, 0.5f, 0.5f}, glm::vec4(0.5f)};
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(stores[i].second, want[i]) << "float4 " << i;
  EXPECT_EQ(w.droppedStores, 0);
}

TEST(WCBufferWriter, StoresPastTheEndAreDroppedAndCounted) {
  std::vector<std::pair<int64_t, glm::vec4>> stores;
  BasicWCBufferWriter<RecordingView> w;
  w.Init({&stores}, 1);
  w.Write(glm::vec4(1));
  // One float4 fits, so this one is dropped. The lone float after it starts another, which is
  // dropped when FillMemoryToEnd completes it; hence two drops.
  w.Write(glm::vec4(2));
  w.Write(1.0f);
  w.FillMemoryToEnd(0);
  EXPECT_EQ(stores.size(), 1u);
  EXPECT_EQ(w.droppedStores, 2);
}

TEST(PackedMatrix, HoldsTheUpperRowsOfEachColumn) {
  glm::mat4 m(0);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = float(10 * r + c);  // value = 10 * row + column
  IBatcher::PackedMatrix p(m);
  EXPECT_EQ(IBatcher::PackedMatrix::size, 48);
  // Column by column, with the bottom row (30 to 33) left out: twelve floats, 48 bytes.
  const float want[12] = {0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23};
  const float got[12] = {p.c0x, p.c0y, p.c0z, p.c1x, p.c1y, p.c1z,
                         p.c2x, p.c2y, p.c2z, p.c3x, p.c3y, p.c3z};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(CullingHelper, CalcIntersection) {
  // x >= 0 and x <= 10 (inward normals), then y >= 0.
  const std::vector<glm::vec4> planes = {{1, 0, 0, 0}, {-1, 0, 0, 10}, {0, 1, 0, 0}};
  // offset and count choose the planes that are tested. From offset 1, the box at x = -5 meets
  // only -x + 10 = 15 and y = 5, so it passes; with a count of 0 or less no plane can reject it.
  struct Case {
    const char* what;
    Bounds box;
    int offset, count;
    bool want;
  };
  // Boxes are centre and extents, and touching counts as a hit: centre x -1 with extent 1 just
  // reaches x = 0 and is kept, while -0.001 without extents is not.
  const Case cases[] = {
      {"inside", {{5, 5, 0}, {1, 1, 1}}, 0, 3, true},
      {"outside the first plane", {{-5, 5, 0}, {1, 1, 1}}, 0, 3, false},
      {"outside the last plane only", {{5, -5, 0}, {1, 1, 1}}, 0, 3, false},
      {"straddling", {{0, 5, 0}, {1, 1, 1}}, 0, 3, true},
      {"touching with zero extents", {{0, 5, 0}, {0, 0, 0}}, 0, 3, true},
      {"just behind with zero extents", {{-0.001f, 5, 0}, {0, 0, 0}}, 0, 3, false},
      {"box touching from behind", {{-1, 5, 0}, {1, 1, 1}}, 0, 3, true},
      {"outside, but that plane not tested", {{-5, 5, 0}, {1, 1, 1}}, 1, 2, true},
      {"count 0", {{-5, -5, 0}, {1, 1, 1}}, 0, 0, true},
      {"negative count", {{-5, -5, 0}, {1, 1, 1}}, 0, -1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CullingHelper::CalcIntersection(planes, c.offset, c.count, c.box), c.want) << c.what;
}

TEST(IBatcher, Helpers) {
  EXPECT_EQ(IBatcher::AlignMemoryOffset(0, 16), 0);
  EXPECT_EQ(IBatcher::AlignMemoryOffset(1, 16), 16);
  EXPECT_EQ(IBatcher::AlignMemoryOffset(64, 16), 64);
  // 2^33 + 1 does not fit in 32 bits, so a narrowing inside the rounding would show here.
  EXPECT_EQ(IBatcher::AlignMemoryOffset(int64_t(1) << 33 | 1, 64), (int64_t(1) << 33) + 64);
  MetadataValue shared = IBatcher::CreateMetadataValue(7, 80, false);
  MetadataValue each = IBatcher::CreateMetadataValue(7, 80, true);
  EXPECT_EQ(shared.NameID, 7);
  EXPECT_EQ(shared.Value, 80u);
  // 80 is 0x50. The per-instance flag sets the top bit and leaves the offset in the lower ones.
  EXPECT_EQ(each.Value, 0x80000050u);
  TestBatcher b;
  EXPECT_EQ(IBatcher::KFloat4Size, 16);
  EXPECT_EQ(b.KBatchBufferMaxWindowSize, 134217728);
  EXPECT_EQ(b.KBatchBufferAlighment, 16);
  EXPECT_EQ(b.kBatchBufferKeepEmptySize, 64);
  EXPECT_TRUE(b.useConstantBuffer);
  EXPECT_FALSE(b.isInit);
  EXPECT_FALSE(b._materialID);
  EXPECT_EQ(b.instanceCount + b.batchcount + b.maxInstancePerBatch + b.lastBatchInstanceCount, 0);
  EXPECT_EQ(b.lastBatchSize + b.sizePerInstanceData + b.sizeSharedData, 0);
  // Set by hand, because no init has run. Dividing by 51 gives the batch and the remainder gives
  // the slot: 199 = 3 * 51 + 46.
  b.maxInstancePerBatch = 51;
  EXPECT_EQ(b.InstanceIndexToBatchID(0), glm::ivec2(0, 0));
  EXPECT_EQ(b.InstanceIndexToBatchID(50), glm::ivec2(0, 50));
  EXPECT_EQ(b.InstanceIndexToBatchID(51), glm::ivec2(1, 0));
  EXPECT_EQ(b.InstanceIndexToBatchID(199), glm::ivec2(3, 46));
}

// Sizes are in bytes: a tile has 32 shared and 4 per instance, grass has 96 shared and 16 per
// instance.
const std::vector<Prop> kTileShared = {{"_TestLightmapST", 16}, {"_TestLightmapIndex", 16}};
const std::vector<Prop> kTileEach = {{"_TestTileIndex", 4}};
const std::vector<Prop> kGrassShared = {{"_TestObjectToWorld", 48}, {"_TestWorldToObject", 48}};
const std::vector<Prop> kGrassEach = {{"_TestGrassOffset", 16}};

// Inputs first, then the expected results: M is compared with maxInstancePerBatch, B with
// batchcount and L with lastBatchInstanceCount. elements counts strides of the alignment size, not
// bytes.
struct AllocationRow {
  const char* what;
  bool constant;
  int64_t window;     // 0: the mode's own; forced 1 KiB in Constant mode, set before init in Raw
  int64_t alignment;  // Raw mode only: set before init
  std::vector<Prop> shared, each;
  int count;
  int M, B, L;
  int64_t lastBatchSize, elements;
};

// Each test makes and ends its own engines.
class BatchAllocation : public ::testing::Test {
 protected:
  // Runs after the test body, when its local Engine and batchers are already destroyed, so nothing
  // may be left by then.
  void TearDown() override { leaks_.expectNothingLeft(); }
  testsupport::GpuLeakCheck leaks_;
};

TEST_F(BatchAllocation, Table) {
  // The rows follow M = (window - 64 - shared bytes - alignment * properties) / per-instance
  // bytes, rounded down. Grass at 1 KiB: (1024 - 64 - 96 - 48) / 16 = 51, so 200 instances take
  // four batches, the last with 47. Its size is 208 + 47 * 16 = 960, and elements is (3 * 1024 +
  // 960) / 16 = 252.
  const AllocationRow rows[] = {
      {"raw default",
       false,
       0,
       0,
       {},
       {{"_A", 48}, {"_B", 16}},
       1000,
       2097150,
       1,
       1000,
       64096,
       4006},
      {"one instance", false, 0, 0, kGrassShared, kGrassEach, 1, 8388595, 1, 1, 224, 14},
      {"tile, constant 64 KiB", true, 0, 0, kTileShared, kTileEach, 32768, 16348, 3, 72, 432, 8219},
      {"grass, constant 64 KiB", true, 0, 0, kGrassShared, kGrassEach, 10000, 4083, 3, 1834, 29552,
       10039},
      {"grass, constant 1 KiB", true, 1024, 0, kGrassShared, kGrassEach, 200, 51, 4, 47, 960, 252},
      {"grass, raw 4 KiB windows at A 64", false, 4096, 64, kGrassShared, kGrassEach, 500, 234, 3,
       32, 896, 142},
  };
  for (const AllocationRow& r : rows) {
    SCOPED_TRACE(r.what);
    EngineOptions o;
    o.render = true;
    o.constantBatchBuffers = r.constant;
    Engine engine(o);
    // The override belongs to the current renderer, so it needs the live Engine. Raw mode takes
    // its window from the batcher's own field instead.
    if (r.constant && r.window) BatchRenderer::current().setConstantWindowOverride(r.window);
    std::vector<std::pair<int64_t, int64_t>> added;  // offset, window of every batch
    TestBatcher b;
    b.shared = r.shared;
    b.perInstance = r.each;
    b.count = r.count;
    if (!r.constant && r.window) b.KBatchBufferMaxWindowSize = r.window;
    if (r.alignment) b.KBatchBufferAlighment = r.alignment;
    ASSERT_TRUE(b.InitBatcher());
    EXPECT_EQ(b.useConstantBuffer, r.constant);
    EXPECT_EQ(b.maxInstancePerBatch, r.M);
    EXPECT_EQ(b.batchcount, r.B);
    EXPECT_EQ(b.lastBatchInstanceCount, r.L);
    // The last window is rounded up to the alignment: in the 4 KiB row 352 + 32 * 16 = 864 becomes
    // 896, which is 14 strides of 64.
    EXPECT_EQ(b.lastBatchSize, r.lastBatchSize);
    ASSERT_TRUE(b.gpuPersistantBuffer);
    EXPECT_EQ(b.gpuPersistantBuffer->count(), r.elements);
    EXPECT_EQ(b.gpuPersistantBuffer->stride(), b.KBatchBufferAlighment);
    EXPECT_EQ(b.gpuPersistantBuffer->target(),
              r.constant ? GpuBufferTarget::Constant : GpuBufferTarget::Raw);
    EXPECT_EQ(b.batchMetaDataDescriptor.PropCount, int(r.shared.size() + r.each.size()));
    EXPECT_EQ(b.m_BatchGroup->batchCount(), r.B);
    ASSERT_EQ(b._batchIDs.size(), size_t(r.B));
    for (auto id : b._batchIDs) EXPECT_TRUE(id);
    // Every instance's batch and index.
    glm::ivec2 last = b.InstanceIndexToBatchID(r.count - 1);
    EXPECT_EQ(last, glm::ivec2(r.B - 1, r.L - 1));
    b.Dispose();
  }
}

TEST_F(BatchAllocation, ZeroInstancesMakeNoBufferAndNoBatch) {
  EngineOptions o;
  o.render = true;
  Engine engine(o);
  TestBatcher b;
  b.perInstance = kGrassEach;
  b.count = 0;
  // Having nothing to draw counts as success: the group exists, but no buffer or batch does.
  ASSERT_TRUE(b.InitBatcher());
  EXPECT_TRUE(b.isInit);
  EXPECT_EQ(b.batchcount, 0);
  EXPECT_FALSE(b.gpuPersistantBuffer);
  EXPECT_EQ(b.m_BatchGroup->batchCount(), 0);
  EXPECT_EQ(BatchRenderer::liveCounts().buffers, 0);
  // The culling pass has nothing to emit.
  std::vector<glm::vec4> planes(6, glm::vec4(0, 0, 0, 1));
  // One split over the six planes. A zero normal with w = 1 gives distance 1 everywhere, so the
  // planes reject nothing and cannot be the reason for the empty command list.
  CullingSplit split{0, 6, 0};
  CullingContext c;
  c.cullingPlanes = planes;
  c.cullingSplits = {&split, 1};
  RecordedView v = BatchRenderer::current().runCallbacks(c);
  ASSERT_EQ(v.groups.size(), 1u);
  EXPECT_TRUE(v.groups[0].commands.empty());
}

TEST_F(BatchAllocation, InitRefusesALayoutWithoutRoomAndKeepsNothing) {
  struct Case {
    const char* what;
    std::vector<Prop> each;
    int64_t window;
    bool throwInRegister;
  };
  // With zero bytes per instance the number per window has no finite value, and 4096 bytes cannot
  // fit in 1024. The third case throws after init has begun, so whatever was built by then must be
  // undone.
  const Case cases[] = {
      {"no per-instance bytes", {}, 0, false},
      {"a window too small for one instance", {{"_Big", 4096}}, 1024, false},
      {"an exception half-way", kGrassEach, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineOptions o;
    o.render = true;
    Engine engine(o);
    LogCapture log;
    TestBatcher b;
    b.perInstance = c.each;
    b.count = 10;
    b.mesh = Mesh::cube();
    b.throwInRegister = c.throwInRegister;
    if (c.window) b.KBatchBufferMaxWindowSize = c.window;
    EXPECT_FALSE(b.InitBatcher());
    EXPECT_FALSE(b.isInit);
    EXPECT_FALSE(b.m_BatchGroup);
    EXPECT_FALSE(b.gpuPersistantBuffer);
    EXPECT_TRUE(b._meshIDs.empty());
    BatchLiveCounts live = BatchRenderer::liveCounts();
    EXPECT_EQ(live.groups + live.batches + live.registrations + live.buffers, 0);
    bool error = false;
    for (auto& l : log.lines()) error |= l.level == LogLevel::Error;
    EXPECT_TRUE(error);
    // Undoing a failed init is not announced as a dispose.
    EXPECT_EQ(log.count("batch dispose!"), 0u);
  }
}

TEST_F(BatchAllocation, DisposeReleasesEverythingOnce) {
  EngineOptions o;
  o.render = true;
  Engine engine(o);
  LogCapture log;
  TestBatcher b;
  b.Dispose();  // before init: nothing
  EXPECT_EQ(log.count("batch dispose!"), 0u);
  b.perInstance = kGrassEach;
  b.count = 20;
  b.mesh = Mesh::cube();
  b.material = Material::create(Shader::find("Batch/Unlit"));
  ASSERT_TRUE(b.InitBatcher());
  // One mesh and one material.
  EXPECT_EQ(BatchRenderer::liveCounts().registrations, 2);
  EXPECT_EQ(BatchRenderer::liveCounts().buffers, 1);
  ASSERT_TRUE(b.InitBatcher());  // re-init disposes first
  EXPECT_EQ(log.count("batch dispose!"), 1u);
  BatchLiveCounts live = BatchRenderer::liveCounts();
  EXPECT_EQ(live.groups, 1);
  EXPECT_EQ(live.batches, 1);
  EXPECT_EQ(live.registrations, 2);
  EXPECT_EQ(live.buffers, 1);
  b.Dispose();
  b.Dispose();
  // The second Dispose finds nothing to release: one line from the re-init and one from here make
  // two.
  EXPECT_EQ(log.count("batch dispose!"), 2u);
  live = BatchRenderer::liveCounts();
  EXPECT_EQ(live.groups + live.batches + live.registrations + live.buffers, 0);
  EXPECT_FALSE(b.isInit);
  EXPECT_EQ(b.batchcount, 0);
  EXPECT_TRUE(b._batchIDs.empty());
}

TEST_F(BatchAllocation, AFillPastTheWindowIsDroppedAndLogged) {
  EngineOptions o;
  o.render = true;
  Engine engine(o);
  TestBatcher b;
  b.perInstance = kGrassEach;
  b.count = 4;
  // Twice the data of each instance: the window (64 + 4 * 16 + slack) overflows.
  b.value = [](WCBufferWriter& w, int, int, int size) {
    for (int j = 0; j < size / 2; ++j) w.Write(1.0f);
  };
  LogCapture log;
  // Init still succeeds. The window has 64 + 4 * 16 + 16 = 144 bytes, while the callback supplies
  // 4 * 32 after the first 64, so the last 48 bytes are dropped and reported.
  ASSERT_TRUE(b.InitBatcher());
  EXPECT_TRUE(log.contains("past the end of window 0 dropped")) << log.texts().size();
  std::vector<uint8_t> bytes = b.gpuPersistantBuffer->readBytes(0, b.lastBatchSize);
  EXPECT_EQ(int64_t(bytes.size()), b.lastBatchSize) << "the window itself is whole";
  b.Dispose();
}

// The bytes of every window, built from the layout rules alone.
std::vector<uint8_t> expectedWindow(const TestBatcher& b, int window) {
  // Keep this free of calls into the batcher's own offset code, or one mistake could hide in both
  // results. It reads the batch counts, so b must be initialised.
  const int64_t A = b.KBatchBufferAlighment;
  auto align = [&](int64_t o) { return (o + A - 1) / A * A; };
  const bool last = window == b.batchcount - 1;
  const int c = last ? b.lastBatchInstanceCount : b.maxInstancePerBatch;
  // Starts as zeros, so the leading 64 bytes, the alignment gaps and the tail are expected to be
  // zero as well.
  std::vector<uint8_t> out(last ? b.lastBatchSize : b.KBatchBufferMaxWindowSize, 0);
  auto put = [&](int64_t at, int k, int t, int size) {
    for (int j = 0; j < size / 4; ++j) {
      float f = pattern(k, t, j);
      // at() throws when a value would start past the window, which turns a layout that does not
      // fit into a test failure.
      std::memcpy(&out.at(at + 4 * j), &f, 4);
    }
  };
  int64_t o = align(b.kBatchBufferKeepEmptySize);
  int k = 0;
  for (auto& p : b.shared) {
    // Shared values have no instance, so -1 takes the place of the instance index in the pattern.
    put(o, k++, -1, p.size);
    o = align(o + p.size);
  }
  for (auto& p : b.perInstance) {
    // The offset uses the slot within the window, the pattern the index over all windows: with 51
    // per batch, slot 2 of window 1 is instance 53.
    for (int t = 0; t < c; ++t)
      put(o + int64_t(t) * p.size, k, b.maxInstancePerBatch * window + t, p.size);
    ++k;
    // Advances by this window's own count, so later arrays start earlier in a shorter last window.
    // With alignment 16, _Odd takes bytes 64 to 84 and _Pair starts at 96; for three instances it
    // ends at 120 and _One starts at 128.
    o = align(o + int64_t(c) * p.size);
  }
  return out;
}

TEST_P(BatchTest, WindowBytesMatchTheLayout) {
  // 1 KiB windows force several batches, so the offsets of later windows are checked too.
  if (constant()) BatchRenderer::current().setConstantWindowOverride(1024);
  struct Case {
    std::vector<Prop> shared, each;
    int count;
  };
  const Case cases[] = {
      {kGrassShared, kGrassEach, 120},
      {kTileShared, kTileEach, 300},  // 4-byte values: gaps after the per-instance array
      {{{"_Odd", 20}}, {{"_Pair", 8}, {"_One", 4}}, 77},
  };
  for (const Case& c : cases) {
    TestBatcher b;
    b.shared = c.shared;
    b.perInstance = c.each;
    b.count = c.count;
    ASSERT_TRUE(b.InitBatcher());
    if (constant()) {
      EXPECT_GT(b.batchcount, 1);
    }
    for (int i = 0; i < b.batchcount; ++i) {
      std::vector<uint8_t> want = expectedWindow(b, i);
      std::vector<uint8_t> got =
          b.gpuPersistantBuffer->readBytes(b.KBatchBufferMaxWindowSize * i, int64_t(want.size()));
      ASSERT_EQ(got.size(), want.size()) << "window " << i;
      // Finds one position to report, which can be traced to a property, instead of a failure for
      // each byte.
      size_t firstDiff = 0;
      while (firstDiff < got.size() && got[firstDiff] == want[firstDiff]) ++firstDiff;
      EXPECT_EQ(firstDiff, got.size()) << "window " << i << " differs from byte " << firstDiff;
    }
    b.Dispose();
  }
}

// Runs the suite with false and with true. The interface tests also use BatchTest but do not
// instantiate it themselves, so in a shared binary they get their parameters from here.
INSTANTIATE_TEST_SUITE_P(Modes, BatchTest, ::testing::Values(false, true), modeName);

}  // namespace
