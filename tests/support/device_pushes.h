#pragma once
// Records what every engine::File hands to the storage device (pushes without waiting, and
// flushes), per file in order, while it lives; and checks a downloaded file against the
// downloaders' write-behind rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "packs/WriteBehind.h"

namespace testsupport {

class DevicePushes {
 public:
  struct Push {
    engine::File::DevicePush kind;
    int64_t from;
    int64_t to;
  };

  DevicePushes() {
    engine::File::setDeviceHook(
        [this](const std::string& path, engine::File::DevicePush kind, int64_t from, int64_t to) {
          std::lock_guard<std::mutex> lock(mutex_);
          byPath_[path].push_back({kind, from, to});
        });
  }
  ~DevicePushes() { engine::File::setDeviceHook(nullptr); }
  DevicePushes(const DevicePushes&) = delete;
  DevicePushes& operator=(const DevicePushes&) = delete;

  std::vector<Push> of(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return byPath_[path];
  }

  // The bytes a downloader wrote to `path` from `start` up to `length`, in blocks of at most
  // `block` bytes, went to the device as they came: pushes that follow each other from
  // `start`, each of at least the step, none running ahead of the data, then one flush of
  // the whole file with less than a step and a block left after the last push.
  void expectWrittenBehind(const std::string& path, int64_t start, int64_t length, int64_t block) {
    SCOPED_TRACE(path);
    const auto pushes = of(path);
    ASSERT_FALSE(pushes.empty());
    int64_t pushed = start;
    for (size_t i = 0; i + 1 < pushes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pushes[i].kind, engine::File::DevicePush::Writeback);
      EXPECT_EQ(pushes[i].from, pushed);
      EXPECT_GE(pushes[i].to - pushes[i].from, WriteBehind::kStep);
      EXPECT_LE(pushes[i].to, length);
      pushed = pushes[i].to;
    }
    EXPECT_EQ(pushes.back().kind, engine::File::DevicePush::Flush);
    EXPECT_EQ(pushes.back().to, length);
    EXPECT_LT(length - pushed, WriteBehind::kStep + block);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Push>> byPath_;
};

}  // namespace testsupport
