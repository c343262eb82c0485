/*
 * Checks that Clone turns a stored list of per-node values into the list used at run time. Every
 * value field is copied whatever the entry's type, in the stored order, while fileId, sprite and
 * node stay empty in the result. Whatever the target held before is dropped.
 */
#include <gtest/gtest.h>

#include "ui/TemplateInstanceData.h"
#include "ui/UseTemplateInstanceData.h"

namespace {

using Type = TemplateInstanceDataItemType;

TemplateInstanceDataItem entry(Type type, float x, float y, float z, float w, std::string str = {},
                               bool flag = false) {
  TemplateInstanceDataItem e;
  // Not zero, so the test can tell that Clone leaves the id out.
  e.fileId = 0xABCDEF0123456789ull;
  e.parent = "Panel/Row";
  e.type = type;
  e.x = x;
  e.y = y;
  e.z = z;
  e.w = w;
  e.valueStr = std::move(str);
  e.valueBool = flag;
  return e;
}

TEST(TemplateInstanceData, CloneCopiesEveryValueInOrderButNotTheStoredIdentity) {
  TemplateInstanceData data;
  data.items = {
      entry(Type::Rotation, 0.1f, 0.2f, 0.3f, 0.9f), entry(Type::RaycastPadding, 1, 2, 3, 4),
      entry(Type::Name, 0, 0, 0, 0, "Title"),        entry(Type::Active, 0, 0, 0, 0, {}, true),
      entry(Type::SizeDelta, 120, 40, 0, 0),
  };
  UseTemplateInstanceData use;
  use.items.resize(9);  // a stale list is replaced, not appended to
  data.Clone(use);
  // Stops the test on a wrong length, because the loop indexes both lists by the same i.
  ASSERT_EQ(use.items.size(), data.items.size());
  for (size_t i = 0; i < data.items.size(); ++i) {
    const auto& from = data.items[i];
    const auto& to = use.items[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(to.type, from.type);
    EXPECT_EQ(to.parent, from.parent);
    EXPECT_EQ(to.x, from.x);
    EXPECT_EQ(to.y, from.y);
    EXPECT_EQ(to.z, from.z);
    EXPECT_EQ(to.w, from.w);  // a rotation without its w would be another rotation
    EXPECT_EQ(to.valueStr, from.valueStr);
    EXPECT_EQ(to.valueBool, from.valueBool);
    EXPECT_EQ(to.fileId, 0u);
    EXPECT_EQ(to.sprite, nullptr);
    EXPECT_FALSE(to.node);
  }
}

TEST(TemplateInstanceData, CloneOfAnEmptyRecordGivesAnEmptyList) {
  TemplateInstanceData data;
  UseTemplateInstanceData use;
  // Starts with entries, so an early return on an empty source that left the target alone would
  // fail.
  use.items.resize(2);
  data.Clone(use);
  EXPECT_TRUE(use.items.empty());
}

}  // namespace
