// Grass below a chosen height leaves the baked instances; what stays is laid out as before.
#include <gtest/gtest.h>

#include "terrain/DetailsBelowHeight.h"

namespace {

// Two layers over two patches; instance y values name them: layer 0 patch 0 holds y 1, -1, 2;
// layer 0 patch 1 holds -2; layer 1 patch 0 holds nothing and patch 1 holds 3, -3.
DetailsInfo twoLayers() {
  DetailsInfo d;
  d.patchCount = {2, 1};
  d.layerCount = 2;
  for (float y : {1.f, -1.f, 2.f, -2.f, 3.f, -3.f}) d.allDetailPos.push_back({10, y, 20, 1});
  TileDetailInstanceBatchInfo a, b;
  a.instanceCount = {3, 1};
  a.startIndex = {0, 3};
  a.LayerInstanceCount = 4;
  b.instanceCount = {0, 2};
  b.startIndex = {0, 4};
  b.LayerStartIndex = 4;
  b.LayerInstanceCount = 2;
  d.layer_detailInstanceInfo = {a, b};
  return d;
}

std::vector<float> heightsOf(const DetailsInfo& d, int layer, int patch) {
  const auto& info = d.layer_detailInstanceInfo[size_t(layer)];
  std::vector<float> ys;
  for (int i = 0; i < info.instanceCount[size_t(patch)]; ++i)
    ys.push_back(d.allDetailPos[size_t(info.startIndex[size_t(patch)] + i)].y);
  return ys;
}

TEST(DropDetailsBelow, DropsWhatIsBelowAndKeepsEachPatchContiguous) {
  struct Case {
    float height;
    int dropped;
    std::vector<float> l0p0, l0p1, l1p1;
  } cases[] = {
      {0, 3, {1, 2}, {}, {3}},
      {-10, 0, {1, -1, 2}, {-2}, {3, -3}},
      {2, 4, {2}, {}, {3}},  // an instance right at the height stays
      {10, 6, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    DetailsInfo d = twoLayers();
    EXPECT_EQ(DropDetailsBelow(d, c.height), c.dropped);
    EXPECT_EQ(d.allDetailPos.size(), 6u - size_t(c.dropped));
    EXPECT_EQ(heightsOf(d, 0, 0), c.l0p0);
    EXPECT_EQ(heightsOf(d, 0, 1), c.l0p1);
    EXPECT_EQ(heightsOf(d, 1, 0), std::vector<float>{});
    EXPECT_EQ(heightsOf(d, 1, 1), c.l1p1);
    const auto& l1 = d.layer_detailInstanceInfo[1];
    EXPECT_EQ(l1.LayerStartIndex, int(c.l0p0.size() + c.l0p1.size()));
    EXPECT_EQ(l1.LayerInstanceCount, int(c.l1p1.size()));
  }
}

TEST(DropDetailsBelow, APatchOutsideTheListChangesNothing) {
  DetailsInfo d = twoLayers();
  d.layer_detailInstanceInfo[1].instanceCount[1] = 5;  // runs past the end
  const auto before = d.allDetailPos;
  EXPECT_EQ(DropDetailsBelow(d, 0), -1);
  EXPECT_EQ(d.allDetailPos, before);
  EXPECT_EQ(d.layer_detailInstanceInfo[0].instanceCount, (std::vector<int>{3, 1}));
}

}  // namespace
