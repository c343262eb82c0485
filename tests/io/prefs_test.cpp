#include "engine/prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

using engine::Prefs;

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kl_prefs_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "prefs.sqlite").string();
  }
  void TearDown() override {
    Prefs::close();
    std::filesystem::remove_all(dir);
  }
  // Runs `child` in a forked process that ends without any clean-up.
  template <class F>
  void inChild(F child, bool kill) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      child();
      if (kill) raise(SIGKILL);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(PrefsTest, ValuesSurviveReopen) {
  ASSERT_TRUE(Prefs::open(path));
  Prefs::setInt("count", -7);
  Prefs::setFloat("volume", 0.25f);
  Prefs::setString("name", "魚 fish");
  Prefs::setString("empty", "");
  ASSERT_TRUE(Prefs::save());
  Prefs::close();
  EXPECT_FALSE(Prefs::hasKey("count"));  // closed: empty again

  ASSERT_TRUE(Prefs::open(path));
  EXPECT_EQ(Prefs::path(), path);
  EXPECT_EQ(Prefs::getInt("count"), -7);
  EXPECT_EQ(Prefs::getFloat("volume"), 0.25f);
  EXPECT_EQ(Prefs::getString("name"), "魚 fish");
  EXPECT_TRUE(Prefs::hasKey("empty"));
  EXPECT_EQ(Prefs::getString("empty", "d"), "");
}

TEST_F(PrefsTest, AKeyHoldsOneKind) {
  ASSERT_TRUE(Prefs::open(path));
  Prefs::setInt("k", 5);
  EXPECT_EQ(Prefs::getFloat("k", 1.5f), 1.5f);
  EXPECT_EQ(Prefs::getString("k", "d"), "d");
  Prefs::setString("k", "text");
  EXPECT_EQ(Prefs::getInt("k", 3), 3);
  EXPECT_EQ(Prefs::getString("k"), "text");
  ASSERT_TRUE(Prefs::save());
  Prefs::close();
  ASSERT_TRUE(Prefs::open(path));
  EXPECT_EQ(Prefs::getInt("k", 3), 3);
  EXPECT_EQ(Prefs::getString("k"), "text");
}

TEST_F(PrefsTest, DeletesReachTheFileOnSave) {
  ASSERT_TRUE(Prefs::open(path));
  Prefs::setInt("a", 1);
  Prefs::setInt("b", 2);
  Prefs::setInt("c", 3);
  ASSERT_TRUE(Prefs::save());
  Prefs::deleteKey("a");
  EXPECT_FALSE(Prefs::hasKey("a"));
  ASSERT_TRUE(Prefs::save());
  Prefs::close();
  ASSERT_TRUE(Prefs::open(path));
  EXPECT_FALSE(Prefs::hasKey("a"));
  EXPECT_EQ(Prefs::getInt("b"), 2);
  Prefs::deleteAll();
  Prefs::setInt("d", 4);
  ASSERT_TRUE(Prefs::save());
  Prefs::close();
  ASSERT_TRUE(Prefs::open(path));
  EXPECT_FALSE(Prefs::hasKey("b"));
  EXPECT_FALSE(Prefs::hasKey("c"));
  EXPECT_EQ(Prefs::getInt("d"), 4);
}

TEST_F(PrefsTest, KilledProcessKeepsTheLastSavedValues) {
  for (bool kill : {false, true}) {
    std::filesystem::remove(path);
    inChild(
        [&] {
          Prefs::open(path);
          Prefs::setInt("QelTempFirstZipReleaseFileNum", 3);
          Prefs::setString("lang", "English");
          Prefs::save();
          Prefs::setInt("QelTempFirstZipReleaseFileNum", 4);
          Prefs::setString("unsaved", "x");
          Prefs::deleteKey("lang");
        },
        kill);
    ASSERT_TRUE(Prefs::open(path));
    EXPECT_EQ(Prefs::getInt("QelTempFirstZipReleaseFileNum"), 3) << kill;
    EXPECT_EQ(Prefs::getString("lang"), "English") << kill;
    EXPECT_FALSE(Prefs::hasKey("unsaved")) << kill;
    Prefs::close();
  }
}

TEST_F(PrefsTest, KillDuringSavesNeverCorrupts) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Prefs::open(path);
    for (int i = 1;; ++i) {
      Prefs::setInt("x", i);
      Prefs::setString("y", std::to_string(i));
      Prefs::save();
      if (i == 1) close(::open((path + ".started").c_str(), O_CREAT | O_WRONLY, 0644));
    }
  }
  // Let the child commit a few times, then kill it wherever it is.
  for (int i = 0; i < 30000 && !std::filesystem::exists(path + ".started"); ++i) usleep(1000);
  usleep(50 * 1000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);

  ASSERT_TRUE(Prefs::open(path));
  int x = Prefs::getInt("x");
  EXPECT_GT(x, 0);
  EXPECT_EQ(Prefs::getString("y"), std::to_string(x));  // both from the same commit
}

TEST_F(PrefsTest, UnopenedStoreWorksInMemoryAndBadFileFails) {
  Prefs::setInt("mem", 1);
  EXPECT_TRUE(Prefs::save());
  EXPECT_EQ(Prefs::getInt("mem"), 1);
  std::filesystem::create_directories(dir / "folder.sqlite");
  EXPECT_FALSE(Prefs::open((dir / "folder.sqlite").string()));
  EXPECT_FALSE(Prefs::open((dir / "missing" / "prefs.sqlite").string()));
}

}  // namespace
