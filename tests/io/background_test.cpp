/*
 * Runs two jobs on background threads, one that deletes a folder and one that throws, and checks
 * that both end, that the exception is only logged and that the work left the calling thread.
 */
#include "engine/io/background.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "engine/io/files.h"
#include "engine/core/log.h"

namespace {

TEST(BackgroundThreads, RunWorkOffTheCallingThreadAndSurviveExceptions) {
  engine::LogCapture log;
  std::string dir =
      (std::filesystem::temp_directory_path() / ("kl_bg_" + std::to_string(getpid()))).string();
  ASSERT_TRUE(engine::Files::createFolders(dir + "/TempFirstZabFile/a"));
  ASSERT_TRUE(engine::Files::writeText(dir + "/TempFirstZabFile/a/x", "x"));
  // Atomic because another thread writes it.
  std::atomic<std::thread::id> ranOn;
  engine::BackgroundThreads::start([&] {
    ranOn = std::this_thread::get_id();
    engine::Files::removeAll(dir + "/TempFirstZabFile");
  });
  engine::BackgroundThreads::start([] { throw std::runtime_error("boom"); }, "delete");
  // The first job refers to locals of this test, so it must finish before they are read or
  // destroyed.
  ASSERT_TRUE(engine::BackgroundThreads::waitAll(60));
  EXPECT_EQ(engine::BackgroundThreads::running(), 0);
  EXPECT_TRUE(ranOn.load() != std::this_thread::get_id());
  EXPECT_FALSE(engine::Files::exists(dir + "/TempFirstZabFile"));
  EXPECT_TRUE(log.has("Exception in delete thread: boom"));
  engine::Files::removeAll(dir);
}

}  // namespace
