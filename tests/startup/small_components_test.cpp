/*
 * Covers small startup components by running a real engine frame by frame, and the crash reporter
 * by crashing a child process. Each test builds its own engine, so no objects are shared between
 * them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/platform/crash_reporter.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "startup/TaskRunnerMgr.h"

namespace fs = std::filesystem;

TEST(TaskRunnerMgr, InstanceIsNeverCreatedOnDemand) {
  engine::Engine e;
  EXPECT_EQ(TaskRunnerMgr::Instance(), nullptr);
  // Asked twice, because a first call that created the runner would still return null if it looked
  // before creating.
  EXPECT_EQ(TaskRunnerMgr::Instance(), nullptr);
  EXPECT_TRUE(e.scenes().rootObjects().empty());
  auto* go = engine::GameObject::create("Runner");
  auto* runner = go->addComponent<TaskRunnerMgr>();
  EXPECT_EQ(TaskRunnerMgr::Instance(), runner);
}

TEST(DontDestroyUtil, KeepsItsObjectAcrossSceneLoads) {
  engine::Engine e;
  e.scenes().registerScene("First", [] {
    engine::GameObject::create("Kept")->addComponent<DontDestroyUtil>();
    // The counterpart: an object without the keeping component must vanish, or finding "Kept"
    // would prove nothing.
    engine::GameObject::create("Dropped")->addComponent<EmptySceneDrive>();
  });
  e.scenes().registerScene("Update", [] {});
  e.scenes().loadSceneImmediately("First");
  e.runFrame();
  e.scenes().loadScene("Update");
  // The load is only requested above; this frame gives it the chance to happen.
  e.runFrame();
  EXPECT_NE(engine::GameObject::find("Kept"), nullptr);
  EXPECT_EQ(engine::GameObject::find("Dropped"), nullptr);
}

TEST(ToUpdateDrive, DelayEndsAfterOneSecond) {
  engine::Engine e;
  auto* drive = engine::GameObject::create("Drive")->addComponent<ToUpdateDrive>();
  engine::TaskHandle h = drive->startCoroutine(drive->Delay2Update());
  EXPECT_TRUE(h.running());
  // Still running after 29 frames and finished by 32, which leaves slack around the exact last
  // frame.
  for (int i = 0; i < 29; ++i) e.runFrame();
  EXPECT_TRUE(h.running());
  for (int i = 0; i < 3; ++i) e.runFrame();
  EXPECT_FALSE(h.running());
}

TEST(CrashReporter, FatalSignalLeavesAReportForTheNextStart) {
  fs::path dir = fs::temp_directory_path() / ("kl_crash_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_FALSE(engine::CrashReporterStartup::previousReport(dir.string()));

  // The crash must happen in a child, so that the test process survives to read the report.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    engine::Engine e;
    e.application().setPersistentDataPath(dir.string());
    engine::Log::setConsoleEnabled(false);
    engine::GameObject::create("Crash")->addComponent<engine::CrashReporterStartup>();
    engine::Log::info("last words before the crash");
    raise(SIGSEGV);
    // Reached only if the signal did not kill the child; it then exits without running the
    // remaining tests, and the parent's signal check fails.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Writing the report must not swallow the signal: the process still has to die from it.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  auto report = engine::CrashReporterStartup::previousReport(dir.string());
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("signal: SIGSEGV (11)"), std::string::npos) << *report;
  EXPECT_NE(report->find("time: "), std::string::npos);
  EXPECT_NE(report->find("last words before the crash"), std::string::npos);
  fs::remove_all(dir);
}
