/*
 * Tests the preference store from plain reads and writes up to killed processes and damaged files.
 * Prefs is one static store for the whole process, so a test opens it on a file in its own folder
 * and the fixture closes it afterwards. Changes show in memory at once and reach the file with
 * save(), which the tests prove by closing and reopening or by reading from another process. The
 * damage test breaks a saved file in several ways and expects open() to set it aside, keep
 * readable entries and go on with a fresh store.
 */
#include "engine/io/prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/log.h"

namespace {

using engine::Prefs;

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give each test its own folder, even when tests run in
    // parallel processes.
    dir = std::filesystem::temp_directory_path() /
          ("kl_prefs_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "prefs.sqlite").string();
  }
  void TearDown() override {
    // Closing comes first so that no file in the folder is still open, and so that the static
    // store does not carry its values into the next test.
    Prefs::close();
    std::filesystem::remove_all(dir);
  }
  // Runs `child` in a forked process that ends without any clean-up.
  template <class F>
  void inChild(F child, bool kill) {
    // The child works on a copy of the parent's memory, so the file is the one way its values can
    // reach the parent. _exit skips static destructors and exit handlers, and SIGKILL cannot be
    // handled at all, so neither ending gives the store a chance to save. Waiting for the child
    // leaves the file at rest before the test opens it.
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
  // An empty string is a stored value, so the default "d" must not replace it.
  EXPECT_EQ(Prefs::getString("empty", "d"), "");
}

TEST_F(PrefsTest, AKeyHoldsOneKind) {
  ASSERT_TRUE(Prefs::open(path));
  Prefs::setInt("k", 5);
  // Reading a key as another kind gives the caller's default, with no conversion from 5 to 5.0 or
  // "5".
  EXPECT_EQ(Prefs::getFloat("k", 1.5f), 1.5f);
  EXPECT_EQ(Prefs::getString("k", "d"), "d");
  // Setting another kind replaces the old value. The reopen below shows that the integer did not
  // stay behind in the file either.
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
  // Deleting everything and then setting "d" go into the same save, so their order matters: "d"
  // must survive while "b" and "c" disappear.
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
  // One pass ends the child with _exit, the other with SIGKILL. Removing the file gives the second
  // pass a new store.
  for (bool kill : {false, true}) {
    std::filesystem::remove(path);
    inChild(
        [&] {
          Prefs::open(path);
          Prefs::setInt("QelTempFirstZipReleaseFileNum", 3);
          Prefs::setString("lang", "English");
          Prefs::save();
          // Everything from here on follows the last save, so the parent must see 3 and not 4,
          // "English" still present, and no "unsaved".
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
    // The child saves without end and never leaves this loop by itself; the parent's SIGKILL stops
    // it.
    for (int i = 1;; ++i) {
      Prefs::setInt("x", i);
      Prefs::setString("y", std::to_string(i));
      Prefs::save();
      // The marker appears after the first save has returned, so once the parent sees it, x is at
      // least 1 in the file.
      if (i == 1) close(::open((path + ".started").c_str(), O_CREAT | O_WRONLY, 0644));
    }
  }
  // Let the child commit a few times, then kill it wherever it is.
  for (int i = 0; i < 30000 && !std::filesystem::exists(path + ".started"); ++i) usleep(1000);
  // The wait above lasts at least 30 seconds if the marker never comes. These further 50 ms let
  // more saves run, so the kill can land in the middle of one.
  usleep(50 * 1000);
  kill(pid, SIGKILL);
  // Once the child is reaped, its file locks are gone too.
  waitpid(pid, nullptr, 0);

  sqlite3* db = nullptr;
  // SQLite checks the file before Prefs opens it, because Prefs::open may move a damaged store
  // aside and so hide the damage.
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

TEST_F(PrefsTest, UnopenedStoreWorksInMemoryAndAStoreThatCannotBeCreatedFails) {
  // A store that was never opened counts save() as a success, while after a failed open save()
  // returns false. Values can be set and read in memory in both states.
  Prefs::setInt("mem", 1);
  EXPECT_TRUE(Prefs::save());
  EXPECT_EQ(Prefs::getInt("mem"), 1);
  engine::LogCapture log;
  // The folder "missing" does not exist, so no file can be created in it.
  EXPECT_FALSE(Prefs::open((dir / "missing" / "prefs.sqlite").string()));
  EXPECT_EQ(log.lines().size(), 1u);
  // Nothing can reach the device, and save says so.
  Prefs::setInt("lost", 1);
  EXPECT_FALSE(Prefs::save());
  EXPECT_EQ(Prefs::getInt("lost"), 1);
}

// The value of entry "k<i>": 500 bytes that name the entry, so each row is found in the file.
std::string rowValue(int i) {
  // The dash after the number keeps a search for one entry from matching another, as "value-15-"
  // does not occur in "value-150-". Entry 150 is those 10 characters followed by 490 times 'u',
  // since 150 % 26 = 20.
  std::string v = "value-" + std::to_string(i) + "-";
  return v + std::string(500 - v.size(), static_cast<char>('a' + i % 26));
}

// A store with `rows` string entries "k0".. of 500 bytes each, spread over many pages.
void writeRows(const std::string& path, int rows) {
  ASSERT_TRUE(Prefs::open(path));
  for (int i = 0; i < rows; ++i) Prefs::setString("k" + std::to_string(i), rowValue(i));
  Prefs::setInt("first", 7);
  ASSERT_TRUE(Prefs::save());
  // Closing leaves a finished file, so the damage done next works on the store as a whole.
  Prefs::close();
}

void overwrite(const std::string& path, std::streamoff at, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing content; output mode alone would
  // truncate the file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(PrefsTest, DamagedStoreIsMovedAsideKeepingWhatCanBeRead) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    // False makes no demand either way: entries may be lost, but those that come back must still
    // be right.
    bool someRowsKept;
    int lostRow = -1;  // a row on the damaged page, when rows on both sides of it stay
  };
  // 200 values of 500 bytes are 100,000 bytes, or about 25 pages of 4096, enough for a page in the
  // middle with intact ones on both sides.
  const int rows = 200;
  const Case cases[] = {
      {"truncated",
       [&] { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); }, false},
      {"random bytes",
       [&] {
         std::string junk(8192, '\0');
         // The bytes follow a fixed formula, so each run tests the same content.
         for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 131 + 7);
         std::filesystem::remove(path);
         std::ofstream(path, std::ios::binary) << junk;
       },
       false},
      {"broken header", [&] { overwrite(path, 0, "not a database!!"); }, false},
      {"broken last page",
       [&] {
         const auto size = static_cast<std::streamoff>(std::filesystem::file_size(path));
         overwrite(path, size - 4096, std::string(4096, '\xA5'));
       },
       true},
      {"broken page in the middle of the table",
       [&] {
         std::ifstream in(path, std::ios::binary);
         const std::string bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
         const size_t at = bytes.find("value-150-");
         ASSERT_NE(at, std::string::npos);
         // Dividing and multiplying rounds down to the start of the page: offset 70000 gives 17 ×
         // 4096 = 69632. The whole page that holds entry 150 is overwritten.
         overwrite(path, static_cast<std::streamoff>(at / 4096 * 4096), std::string(4096, '\xA5'));
       },
       true, 150},
      {"a folder",
       [&] {
         std::filesystem::remove(path);
         // The folder is not empty, so it cannot be got rid of with a plain remove.
         std::filesystem::create_directories(path + "/inside");
       },
       false},
      {"foreign schema",
       [&] {
         std::filesystem::remove(path);
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         // This is a healthy SQLite file whose table has the name "prefs" but columns of its own,
         // so the file opens and the trouble lies in its layout.
         sqlite3_exec(db,
                      "CREATE TABLE prefs(name TEXT, data BLOB); INSERT INTO prefs VALUES('a', 1)",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the folder also removes the file set aside by the previous case, which the count of
    // one below depends on.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    writeRows(path, rows);
    c.damage();

    engine::LogCapture log;
    ASSERT_TRUE(Prefs::open(path));
    ASSERT_EQ(log.lines().size(), 1u);  // one line says what happened
    EXPECT_NE(log.texts()[0].find("moved to"), std::string::npos) << log.texts()[0];
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      aside += e.path().filename().string().starts_with("prefs.sqlite.damaged-");
    EXPECT_EQ(aside, 1);

    int kept = 0;
    for (int i = 0; i < rows; ++i) {
      const std::string value = Prefs::getString("k" + std::to_string(i), "");
      // No stored value is empty, so an empty answer means the entry was lost.
      if (value.empty()) continue;
      // A rescued value must be complete; one with damaged bytes in it is worse than a missing
      // one.
      EXPECT_EQ(value, rowValue(i));
      ++kept;
    }
    if (c.someRowsKept) {
      EXPECT_GT(kept, 0);
    }
    if (c.lostRow >= 0) {
      // In text order "k150" lies between "k0" and "k99", so these checks show that reading went
      // on past the broken page.
      EXPECT_TRUE(Prefs::getString("k" + std::to_string(c.lostRow), "").empty());
      EXPECT_EQ(Prefs::getString("k0", ""), rowValue(0));
      EXPECT_EQ(Prefs::getString("k99", ""), rowValue(99));  // rows are stored in key order
      // A page holds about eight of these values, so a loss of 20 or more would mean that intact
      // pages were given up as well.
      EXPECT_GT(kept, rows - 20);
    }

    // The fresh store is a working one: what is saved now is there at the next start.
    Prefs::setInt("after", 3);
    EXPECT_TRUE(Prefs::save());
    Prefs::close();
    engine::LogCapture again;
    ASSERT_TRUE(Prefs::open(path));
    // The second open must be silent, since the damaged file no longer lies at this path.
    EXPECT_TRUE(again.lines().empty());
    EXPECT_EQ(Prefs::getInt("after"), 3);
    // Each entry found again takes one off the earlier count, so zero means that the rescued
    // entries were written to the new file and not just held in memory.
    for (int i = 0; i < rows; ++i)
      if (!Prefs::getString("k" + std::to_string(i), "").empty()) --kept;
    EXPECT_EQ(kept, 0) << "every entry kept was saved in the fresh store";
    Prefs::close();
  }
}

}  // namespace
