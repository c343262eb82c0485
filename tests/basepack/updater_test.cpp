/*
 * Drives a FirstZipUpdater from the version check through download to release, against a test
 * server and a temporary resource root. A run starts in makeUpdater, which hooks the updater's
 * events to an Events log and calls CheckUpdater; run then waits until that log shows an outcome,
 * and the test compares log, files and saved preferences. Tests shape the start by planting chunk
 * files, a version file or a saved place beforehand. The files under persist() and the preferences
 * outlive an updater, so restart tests reuse them and table-driven tests clear what would leak
 * into the next row.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "base/PrefsUtil.h"
#include "basepack_fixture.h"
#include "engine/core/engine.h"
#include "engine/io/background.h"
#include "engine/io/file_sync.h"
#include "packs/FirstZipUpdater.h"

using namespace basepack;

namespace {

// The two keys form one saved place: the byte offset where the next record starts, counted over
// all chunks joined, and the number of records already released. They must agree, so tests that
// plant a place set both.
constexpr const char* kSeekKey = "QelTempFirstZipReleaseSeekIndex";
constexpr const char* kNumKey = "QelTempFirstZipReleaseFileNum";

// Log of what one updater reported. The handlers hold it by reference, so it must outlive their
// last call, and assigning a fresh Events{} clears it without rewiring anything.
struct Events {
  std::vector<int64_t> connectErrors;
  std::vector<bool> checks;
  int ends = 0;
  std::vector<int> updateErrors;
  std::vector<int> writeErrors;
  int fixes = 0;
  // Per record released: progress text, saved offset and count, frame.
  struct Step {
    std::string text;
    int savedOffset;
    int savedCount;
    long frame;
  };
  std::vector<Step> steps;
  bool stopAtCheck = false;  // no download follows the version check
  // An error, a FixErrorEvent or an end finishes a run. A version check finishes it when the last
  // answer was false, or when it was true and no download follows. With checks = {true} and
  // stopAtCheck false the wait goes on until the download or release reports something.
  bool finished() const {
    return ends + fixes + int(connectErrors.size() + updateErrors.size() + writeErrors.size()) >
               0 ||
           (!checks.empty() && (stopAtCheck || !checks.back()));
  }
};

class FirstZipUpdaterTest : public BasePackTest {
 protected:
  // An updater wired as the controller wires it; on CheckUpdateEvent(true) it
  // starts the download when `download` is set.
  FirstZipUpdater* makeUpdater(Events& ev, bool download = true,
                               std::vector<std::string> roots = {}) {
    auto* go = engine::GameObject::create("Updater");
    auto* u = go->addComponent<FirstZipUpdater>();
    // A small piece size, so that packs of some hundred kilobytes are already split into several
    // chunks.
    u->mTempFileSize = 50000;
    ev.stopAtCheck = !download;
    u->PrepareResource();
    u->SetResServerUrl(roots.empty() ? std::vector<std::string>{root()} : roots);
    engine::Ref<FirstZipUpdater> ref(u);
    u->OnConnectResServerErrorEvent = [&ev](int64_t c) { ev.connectErrors.push_back(c); };
    u->CheckUpdateEvent = [&ev, ref, download](bool need) {
      ev.checks.push_back(need);
      if (need && download) ref->StartUpdate();
    };
    u->EndUpdateEvent = [&ev] { ++ev.ends; };
    u->UpdateErrorEvent = [&ev](int c) { ev.updateErrors.push_back(c); };
    u->WriteErrorEvent = [&ev](int c) { ev.writeErrors.push_back(c); };
    u->FixErrorEvent = [&ev] { ++ev.fixes; };
    // Progress also arrives outside the release, so steps are recorded in load state 1 alone. The
    // saved pair is read inside the event, which shows what was stored at the moment this record
    // was reported; -1 would mean that nothing was stored.
    u->OnUpdatingEvent = [&ev, ref] {
      if (ref->m_LoadState != 1) return;
      ev.steps.push_back({ref->UnCompressStr, PrefsUtil::GetInt(kSeekKey, -1),
                          PrefsUtil::GetInt(kNumKey, -1), engine::time().frameCount});
    };
    // Comes last, once the roots and handlers are in place, so that no event can be missed.
    u->CheckUpdater();
    return u;
  }

  void run(Events& ev) {
    ASSERT_TRUE(runUntil([&] { return ev.finished(); }));
  }

  // Compares the files on disk with the records from index `from` on. Restart tests pass the
  // number released earlier, since those files were never written in this run or were overwritten
  // with a marker.
  void expectInstalled(const std::vector<Record>& records, size_t from = 0) {
    for (size_t i = from; i < records.size(); ++i)
      EXPECT_TRUE(sameBytes(readFile(localRoot() / records[i].name), records[i].content))
          << records[i].name;
  }

  // The deletion runs on its own thread; give it real time to finish.
  bool chunkFolderGoesAway() {
    // Waits at most 1000 times 10 ms, about ten seconds, and returns false if the folder is still
    // there. Loops also call it just to wait: otherwise the deletion could still be running when
    // the next row writes its chunks to the same path.
    for (int i = 0; i < 1000 && fs::exists(chunkFolder()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fs::exists(chunkFolder());
  }
};

std::vector<Record> mixedRecords(int n, unsigned seed) {
  std::vector<Record> out;
  for (int i = 0; i < n; ++i) {
    std::string name = i % 3 == 0   ? "file" + std::to_string(i) + ".txt"
                       : i % 3 == 1 ? "a/b/deep" + std::to_string(i) + ".bin"
                                    : "c/" + std::to_string(i);
    out.push_back({name, filler(size_t(1 + (i * 7919) % 30000), seed + unsigned(i))});
  }
  return out;
}

}  // namespace

// The whole path with nothing prepared but one outdated file: check, download in chunks, release,
// version file, cleanup.
TEST_F(FirstZipUpdaterTest, DownloadsReleasesAndRecordsTheBasePack) {
  auto records = mixedRecords(14, 100);
  records.push_back({"a/b/c.txt", "new content"});
  publish(records);
  // 26 bytes that the 11 new ones must replace completely. A release that wrote over the old file
  // without truncating it would leave 15 old bytes at its end.
  writeFile(localRoot() / "a/b/c.txt", "old content that is longer");
  addFault("prefix=/base/firstzip3.zab,throttle=4000000");  // small blocks, many chunks

  Events ev;
  auto* u = makeUpdater(ev);
  u->mTempFileSize = 20000;  // records spanning two and more chunks
  size_t chunksAtRelease = 0;
  auto progress = u->OnUpdatingEvent;
  // Counts the chunk files at the first record released, because the folder is deleted after the
  // release. The handler from makeUpdater was copied into `progress` first and is still called, so
  // the steps keep being logged.
  u->OnUpdatingEvent = [&, progress] {
    if (u->m_LoadState == 1 && chunksAtRelease == 0)
      chunksAtRelease = size_t(std::distance(fs::directory_iterator(chunkFolder()), {}));
    progress();
  };
  run(ev);
  EXPECT_EQ(ev.checks, std::vector<bool>{true});
  ASSERT_EQ(ev.ends, 1);
  EXPECT_GT(chunksAtRelease, 2u);
  EXPECT_EQ(ev.fixes + ev.writeErrors.size() + ev.updateErrors.size(), 0u);
  expectInstalled(records);
  EXPECT_EQ(readFile(localRoot() / "firstzipversion.dis"), "3|0|0");
  EXPECT_EQ(u->UnCompressStr, "15/15");
  EXPECT_FLOAT_EQ(u->UnCompressProgress(), 1.0f);
  EXPECT_EQ(GlobalUtil::ZipServerVersion(), 3);
  EXPECT_EQ(u->UpdatedSize(), int64_t(packBytes(records).size()));
  // The default of -1 separates a stored 0 from a missing key: the place must be written back as
  // 0, not merely be absent.
  EXPECT_EQ(engine::Prefs::getInt(kSeekKey, -1), 0);
  EXPECT_EQ(engine::Prefs::getInt(kNumKey, -1), 0);
  EXPECT_EQ(engine::GameObject::find("load_firstzip"), nullptr);
  EXPECT_FALSE(u->EndUpdateEvent);  // subscribers dropped
  EXPECT_TRUE(chunkFolderGoesAway());
}

// A release must read records whose header or content continues in the next chunk. A record is
// three 4-byte lengths plus name and content, so one.txt takes 12 + 7 + 30 = 49 bytes and r2 is
// 49. The record after it takes 12 + 9 + 100 = 121 and ends at 170.
TEST_F(FirstZipUpdaterTest, ReleasesRecordsSplitAcrossChunkBoundaries) {
  const std::vector<Record> records = {
      {"one.txt", filler(30, 1)}, {"two/x.bin", filler(100, 2)}, {"three.txt", filler(20, 3)}};
  const auto ends = recordEnds(records);
  const size_t r2 = size_t(ends[0]);  // where the second record starts
  struct Case {
    const char* name;
    // Chunk sizes, where a closing 0 takes the rest of the pack. With r2 = 49, {r2 + 6, 0} cuts
    // after the record length and two bytes of the name length. The two-boundary row makes chunks
    // of 51 and 126 bytes, so the second cut is at 177, seven bytes into the third record.
    std::vector<size_t> chunks;
  } cases[] = {
      {"after 2 bytes of the record length", {r2 + 2, 0}},
      {"inside the name length (carry of 6)", {r2 + 6, 0}},
      {"inside the content", {r2 + 12 + 9 + 50, 0}},
      {"at a record boundary", {r2, 0}},
      {"two boundaries", {r2 + 2, size_t(ends[1]) + 7 - (r2 + 2), 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(persist());
    engine::Prefs::deleteAll();
    const std::string pack = publish(records);
    writeChunks(pack, c.chunks);                 // they add up to exactly S
    writeFile(chunkPath(1, 2), filler(500, 9));  // another version's chunk is not part of it

    Events ev;
    makeUpdater(ev, false);
    run(ev);
    EXPECT_TRUE(ev.checks.empty());  // complete chunks: no download question
    ASSERT_EQ(ev.ends, 1);
    expectInstalled(records);
    ASSERT_EQ(ev.steps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ev.steps[i].savedOffset, ends[i]) << i;  // the start of the next record
      EXPECT_EQ(ev.steps[i].savedCount, int(i + 1)) << i;
    }
    chunkFolderGoesAway();
  }
}

// A release stopped midway must go on behind the last saved record, without asking for a download
// and without touching files already released.
TEST_F(FirstZipUpdaterTest, ReleaseCutShortContinuesAtTheSavedRecordAfterARestart) {
  const auto records = mixedRecords(10, 200);
  const std::string pack = publish(records);
  const auto ends = recordEnds(records);
  // Record 4 (index 3) is split by the chunk boundary.
  writeChunks(pack, {size_t(ends[2]) + 100, 0});

  Events first;
  auto* u = makeUpdater(first, false);
  ASSERT_TRUE(runUntil([&] { return first.steps.size() >= 5; }));
  // The count is read back, not assumed to be 5, because a frame may release another record after
  // the fifth. It must stay below 10 or nothing would be left for the second updater.
  const int saved = engine::Prefs::getInt(kNumKey, -1);
  ASSERT_GE(saved, 5);
  ASSERT_LT(saved, 10);
  engine::destroyImmediate(u->gameObject());  // the app is killed here
  // Marks the files already released. If the second release wrote any of them again, the marker
  // would be replaced by the record's content.
  for (int i = 0; i < saved; ++i) writeFile(localRoot() / records[size_t(i)].name, "MARK");

  Events second;
  makeUpdater(second, false);
  run(second);
  EXPECT_TRUE(second.checks.empty());  // no download dialog
  ASSERT_EQ(second.ends, 1);
  ASSERT_FALSE(second.steps.empty());
  // Progress counts from the start of the pack, not from the restart: with 6 saved, the first text
  // is "7/10".
  EXPECT_EQ(second.steps.front().text, std::to_string(saved + 1) + "/10");
  EXPECT_EQ(second.steps.back().text, "10/10");
  for (int i = 0; i < saved; ++i)
    EXPECT_EQ(readFile(localRoot() / records[size_t(i)].name), "MARK") << "rewritten: " << i;
  expectInstalled(records, size_t(saved));
  EXPECT_EQ(readFile(localRoot() / "firstzipversion.dis"), "3|0|0");
}

// The frame break depends on the total count, including records from before a restart. From 0 the
// frames hold records 1-2, 3-4 and so on. From 5 the first record makes the count 6, which is
// even, so that frame ends after a single record.
TEST_F(FirstZipUpdaterTest, TwoRecordsPerFrameCountingRecordsReleasedBeforeARestart) {
  std::vector<Record> records;
  for (int i = 0; i < 10; ++i) records.push_back({"r" + std::to_string(i), filler(40, 300u + i)});
  const auto ends = recordEnds(records);
  for (int saved : {0, 5}) {
    SCOPED_TRACE(saved);
    fs::remove_all(persist());
    engine::Prefs::deleteAll();
    const std::string pack = publish(records);
    writeChunks(pack, {pack.size()});
    if (saved > 0) {
      // The offset is the end of the last released record: for 5 saved records that is ends[4],
      // where the sixth begins.
      engine::Prefs::setInt(kSeekKey, int(ends[size_t(saved) - 1]));
      engine::Prefs::setInt(kNumKey, saved);
    }
    Events ev;
    makeUpdater(ev, false);
    run(ev);
    ASSERT_EQ(ev.ends, 1);
    ASSERT_EQ(ev.steps.size(), size_t(10 - saved));
    // After an even count the release waits for the next frame; after an odd one it goes on.
    for (size_t i = 1; i < ev.steps.size(); ++i) {
      int countBefore = saved + int(i);
      EXPECT_EQ(ev.steps[i].frame - ev.steps[i - 1].frame, countBefore % 2 == 0 ? 1 : 0)
          << "after record " << countBefore;
    }
    // The root was emptied above, so a file for a skipped record could only come from releasing it
    // again.
    for (int i = 0; i < saved; ++i) EXPECT_FALSE(fs::exists(localRoot() / records[size_t(i)].name));
    expectInstalled(records, size_t(saved));
    chunkFolderGoesAway();
  }
}

// The need for a download and its size follow from the local version file, the packaged one and
// the chunks held. S is the full pack size; chunks of 1000 and 2000 bytes reduce the wanted size
// to S - 3000. The path error is logged just where neither version file exists, so an unreadable
// local "three" does not cause it.
TEST_F(FirstZipUpdaterTest, VersionCheckLooksAtLocalFilesAndTheChunksOfTheServerVersionOnly) {
  const auto records = mixedRecords(6, 400);
  const std::string pack = packBytes(records);
  const int64_t S = int64_t(pack.size());
  struct Case {
    const char* name;
    std::string localFile;     // "" none
    std::string packagedFile;  // "" none
    std::vector<size_t> chunks;
    bool strayChunk;  // a chunk of another version that would cover S if it counted
    bool wantNeed;
    int64_t wantSize;
    bool wantPathLog;
  } cases[] = {
      {"installed already", "3|0|0", "", {}, false, false, S, false},
      {"older installed", "2|0|0", "", {}, false, true, S, false},
      {"local file unreadable counts as nothing", "three", "", {}, false, true, S, false},
      {"packaged version", "", "3|0|0", {}, false, false, S, false},
      {"no version file at all", "", "", {}, false, true, S, true},
      {"part of the chunks held", "", "", {1000, 2000}, false, true, S - 3000, true},
      {"stray chunks never count", "", "", {}, true, true, S, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(persist());
    // The packaged files lie outside persist(), so they need their own removal or the "packaged
    // version" row would answer for the rows after it.
    fs::remove_all(dir_ / "packaged/gameres");
    log_.clear();
    publish(records);
    if (!c.localFile.empty()) writeFile(localRoot() / "firstzipversion.dis", c.localFile);
    if (!c.packagedFile.empty())
      writeFile(dir_ / "packaged/gameres/firstzipversion.dis", c.packagedFile);
    if (!c.chunks.empty()) writeChunks(pack.substr(0, 3000), c.chunks);
    if (c.strayChunk) writeFile(chunkPath(0, 2), filler(size_t(S) + 10, 5));

    Events ev;
    auto* u = makeUpdater(ev, false);
    run(ev);
    EXPECT_EQ(ev.checks, std::vector<bool>{c.wantNeed});
    EXPECT_EQ(u->UpdateTotalSize(), c.wantSize);
    EXPECT_EQ(log_.contains("path load error:"), c.wantPathLog);
    EXPECT_TRUE(ev.steps.empty());
    // The handlers point at this row's `ev`, so the updater goes before `ev` leaves scope.
    engine::destroyImmediate(u->gameObject());
  }
}

// The installed version outranks complete chunks. Releasing them again would put older content
// over files that later packs replaced, so the check answers false and the leftover chunks are
// just deleted.
TEST_F(FirstZipUpdaterTest, InstalledVersionWithLeftoverCompleteChunksIsNotReleasedAgain) {
  const auto records = mixedRecords(4, 500);
  const std::string pack = publish(records);
  writeChunks(pack, {pack.size()});
  writeFile(localRoot() / "firstzipversion.dis", "3|0|0");
  // A newer incremental pack replaced this file since the base pack went in.
  writeFile(localRoot() / records[0].name, "from a later pack");

  Events ev;
  makeUpdater(ev, false);
  run(ev);
  EXPECT_EQ(ev.checks, std::vector<bool>{false});
  EXPECT_TRUE(ev.steps.empty());
  EXPECT_EQ(readFile(localRoot() / records[0].name), "from a later pack");
  EXPECT_TRUE(chunkFolderGoesAway());
}

// A bad version list is reported once and the next root is selected for the following attempt. An
// HTTP failure passes on its status, here 404, while an empty or malformed list gives 2004. The
// empty list is the one case that leaves no log entry.
TEST_F(FirstZipUpdaterTest, VersionListFailuresMoveToTheNextRoot) {
  struct Case {
    const char* name;
    const char* fault;
    std::string body;  // version list content when no fault
    int64_t wantCode;
    bool wantLog;
  } cases[] = {
      {"not found", "prefix=/r0/firstzipversion.dis,status=404", "", 404, true},
      {"empty", "", "", 2004, false},
      {"not a version record", "", "3|lots|7", 2004, true},
  };
  const std::vector<std::string> roots = {cdn_.baseUrl() + "/r0", cdn_.baseUrl() + "/r1",
                                          cdn_.baseUrl() + "/r2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 404 rule from the first row would otherwise also hide the list contents of the later
    // rows.
    cdn_.clearFaults();
    log_.clear();
    writeFile(dir_ / "cdn/r0/firstzipversion.dis", c.body);
    if (*c.fault) addFault(c.fault);
    Events ev;
    auto* u = makeUpdater(ev, false, roots);
    run(ev);
    EXPECT_EQ(ev.connectErrors, std::vector<int64_t>{c.wantCode});
    EXPECT_EQ(log_.contains("OnUpdateFirstZipVersionRes error:" + roots[0]), c.wantLog);
    EXPECT_EQ(u->m_ServerResRootPath, roots[1]);
    engine::destroyImmediate(u->gameObject());
  }
}

// The eight records hold 101740 content bytes, so a connection dropped at 60000 breaks off inside
// the pack. The rule applies once, which lets the retry run through.
TEST_F(FirstZipUpdaterTest, DownloadFailureMovesToTheNextRootAndTheRetryResumes) {
  const auto records = mixedRecords(8, 600);
  const std::string pack = publish(records);
  addFault("prefix=/base/firstzip3.zab,drop=60000,times=1");
  Events ev;
  // Both roots are the same address, so the retry finds the same pack. The move to the next root
  // therefore shows in the index, not in the path.
  auto* u = makeUpdater(ev, true, {root(), root()});
  run(ev);
  EXPECT_EQ(ev.updateErrors, std::vector<int>{2006});
  EXPECT_EQ(u->m_ServerResRootPathIndex, 1);

  // The updater's handlers still refer to `ev`, so emptying it is enough to log the retry
  // separately.
  ev = Events{};
  u->CheckUpdater();  // what the controller does when the player retries
  run(ev);
  EXPECT_EQ(ev.checks, std::vector<bool>{true});
  EXPECT_EQ(ev.ends, 1);
  expectInstalled(records);
}

// The whole pack must be checked before the first file is written. Each pack starts with the sound
// record good.txt, which a release that checked as it went would already have put on disk before
// meeting the damage.
TEST_F(FirstZipUpdaterTest, DamagedPackIsAFailedDownloadThatWritesNothingAndKeepsTheInstall) {
  // Writes the lengths exactly as given, even if they contradict the data. A correct record length
  // counts all that follows it: for "abcd" and one content byte 4 + 4 + 4 + 1 = 13, so 20
  // disagrees. The length 1000 does match 4 + 4 + 4 + 988, but the pack holds one content byte,
  // not 988.
  auto raw = [](int32_t length, int32_t nameLength, const std::string& name, int32_t contentLength,
                const std::string& content) {
    std::string out;
    putInt32(out, length);
    putInt32(out, nameLength);
    out += name;
    putInt32(out, contentLength);
    return out + content;
  };
  const std::string good = recordBytes({"good.txt", "fine"});
  // Most rows damage one name; the later ones damage lengths or the count. "d" beside "d/x"
  // collides within the pack, although neither is on disk yet. The 5000-character name exceeds the
  // Linux path limit of 4096. The name with a NUL is built with an explicit length, since the
  // literal alone would end at "a". Cutting `good` to 7 bytes leaves a record length and three
  // bytes of the name length.
  struct Case {
    const char* name;
    std::string tail;  // after one good record
    int count = 2;     // records the version list announces
  } cases[] = {
      {"empty name", recordBytes({"", "x"})},
      {"absolute name", recordBytes({"/abs.txt", "x"})},
      {"climbing name", recordBytes({"../up.txt", "x"})},
      {"climbing from a folder", recordBytes({"a/../../up.txt", "x"})},
      {"backslash", recordBytes({"a\\b.txt", "x"})},
      {"folder name", recordBytes({"dir/", "x"})},
      {"ends in /.", recordBytes({"d/.", "x"})},
      {"dot step", recordBytes({"a/./b.txt", "x"})},
      {"empty step", recordBytes({"a//b.txt", "x"})},
      {"installed folder", recordBytes({"installed", "x"})},
      {"below an installed file", recordBytes({"installed/kept.txt/x", "x"})},
      {"a record where another needs a folder", recordBytes({"d", "x"}) + recordBytes({"d/x", "y"}),
       3},
      {"the base version file", recordBytes({"firstzipversion.dis", "9|0|0"})},
      {"the incremental version file", recordBytes({"zipversion.dis", "9|0|0"})},
      {"inside the chunk folder", recordBytes({"TempFirstZabFile/QelTempFirstZipAB3_0", "x"})},
      {"inside the pack folder", recordBytes({"TempZabFile/Qel_TempZipAB9.zab", "x"})},
      {"name longer than a path", recordBytes({std::string(5000, 'n'), "x"})},
      {"NUL in the name", recordBytes({std::string("a\0b", 3), "x"})},
      {"negative name length", raw(9, -4, "abcd", 1, "x")},
      {"lengths that disagree", raw(20, 4, "abcd", 1, "x")},
      {"impossible record length", raw(1000, 4, "abcd", 988, "x")},
      {"pack ends inside a record", good.substr(0, 7)},
      {"more records than announced", recordBytes({"b.txt", "x"}), 1},
      {"fewer records than announced", recordBytes({"b.txt", "x"}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(persist());
    engine::Prefs::deleteAll();
    log_.clear();
    // A working install of version 2 that a damaged version 3 must leave alone.
    writeFile(localRoot() / "firstzipversion.dis", "2|0|0");
    writeFile(localRoot() / "installed/kept.txt", "kept");
    const std::string pack = good + c.tail;
    publishRaw(pack, c.count);
    // The pack is already complete on disk, so the updater goes straight to the release. The
    // damage must still be reported as a failed download, through UpdateErrorEvent.
    writeChunks(pack, {pack.size()});

    Events ev;
    auto* u = makeUpdater(ev, false, {root(), root() + "2"});
    run(ev);
    EXPECT_EQ(ev.updateErrors, std::vector<int>{2001});
    EXPECT_EQ(ev.fixes, 0);
    EXPECT_EQ(ev.ends, 0);
    EXPECT_EQ(u->LoadState(), 0);
    EXPECT_EQ(u->m_ServerResRootPath, root() + "2");     // the retry goes to the next root
    EXPECT_FALSE(fs::exists(localRoot() / "good.txt"));  // nothing was written
    EXPECT_EQ(readFile(localRoot() / "firstzipversion.dis"), "2|0|0");
    EXPECT_EQ(readFile(localRoot() / "installed/kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(persist() / "up.txt"));
    EXPECT_FALSE(fs::exists(persist() / "abs.txt"));
    EXPECT_FALSE(fs::exists(chunkPath(0)));  // fetched again on the retry
    // The pack will be fetched again, so a place from the damaged one must not carry over to it.
    EXPECT_EQ(engine::Prefs::getInt(kNumKey, -1), 0);
    EXPECT_EQ(engine::Prefs::getInt(kSeekKey, -1), 0);
    engine::destroyImmediate(u->gameObject());
  }
}

// The pack takes 20 + 200019 = 200039 bytes of the 327680 available. The remaining 127641 hold
// ok.txt but not the 200000 bytes of big.bin. This is reported through WriteErrorEvent, unlike a
// damaged pack, and the chunks stay for another try.
TEST_F(FirstZipUpdaterTest, FailedFileWriteStopsTheReleaseWith2001) {
  // Storage that fills up during the release: a small tmpfs, which needs root.
  if (geteuid() != 0 || ::mount("tmpfs", persist().c_str(), "tmpfs", 0, "size=320k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  // Unmounts even when an ASSERT leaves the test early. It is declared before the updater and the
  // log, so it is destroyed after them.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{persist()};
  const std::vector<Record> records = {{"ok.txt", "ok"}, {"big.bin", filler(200000, 7)}};
  const std::string pack = publish(records);
  writeChunks(pack, {pack.size()});

  Events ev;
  auto* u = makeUpdater(ev, false);
  run(ev);
  EXPECT_EQ(ev.writeErrors, std::vector<int>{2001});
  EXPECT_EQ(ev.fixes, 0);
  EXPECT_EQ(ev.ends, 0);
  EXPECT_EQ(u->LoadState(), 0);
  EXPECT_FALSE(fs::exists(localRoot() / "firstzipversion.dis"));
  EXPECT_FALSE(fs::exists(localRoot() / "big.bin"));
  EXPECT_TRUE(fs::exists(chunkPath(0)));  // the pack itself is sound
  engine::destroyImmediate(u->gameObject());
}

// Offsets are saved as signed 32-bit values, at most 2147483647. Record a.txt takes 12 + 5 + 13 =
// 30 bytes and ends at 2147483630, which fits. Record b.txt takes 40 and ends at 2147483670, which
// does not. The release must go on regardless, without storing a wrapped offset.
TEST_F(FirstZipUpdaterTest, OffsetsPastTheSigned32BitRangeAreNotSaved) {
  // Chunk 0 is a hole of almost 2 GiB that the saved offset says is released.
  const int64_t hole = 2147483600;
  const std::vector<Record> records = {
      {"a.txt", filler(13, 1)}, {"b.txt", filler(23, 2)}, {"c.txt", filler(33, 3)}};
  const std::string tail = packBytes(records);
  writeFile(chunkPath(0), "");
  // Extending an empty file gives zero bytes that need no disk blocks on file systems with sparse
  // files. They are not records, so the release can succeed only by starting behind them.
  fs::resize_file(chunkPath(0), uintmax_t(hole));
  writeFile(chunkPath(1), tail);
  // The list is written by hand because the pack exists just as chunks. The count fits the saved
  // place: 100 records before it and 3 after it make 103.
  writeFile(dir_ / "cdn/base/firstzipversion.dis",
            "3|" + std::to_string(hole + int64_t(tail.size())) + "|103");
  engine::Prefs::setInt(kSeekKey, int(hole));
  engine::Prefs::setInt(kNumKey, 100);

  Events ev;
  makeUpdater(ev, false);
  run(ev);
  ASSERT_EQ(ev.ends, 1);
  expectInstalled(records);
  const auto ends = recordEnds(records);
  ASSERT_LE(hole + ends[0], 2147483647);
  ASSERT_GT(hole + ends[1], 2147483647);
  ASSERT_EQ(ev.steps.size(), 3u);
  EXPECT_EQ(ev.steps[0].savedOffset, int(hole + ends[0]));
  EXPECT_EQ(ev.steps[0].savedCount, 101);
  // Offset and count stay together at the last pair that fits. A count of 102 beside the offset
  // for 101 would be a place that does not match the pack.
  for (size_t i = 1; i < 3; ++i) {  // the last good pair stays
    EXPECT_EQ(ev.steps[i].savedOffset, int(hole + ends[0])) << i;
    EXPECT_EQ(ev.steps[i].savedCount, 101) << i;
  }
  EXPECT_EQ(ev.steps[2].text, "103/103");
  EXPECT_TRUE(chunkFolderGoesAway());
}

// A saved place counts only if its offset is a record boundary and its count is the number of
// records before it. Offset ends[2] goes with 3; with 4, -1 or 700 the release starts over at
// record 0. The very end of the pack is valid with count 6: nothing is released, but the version
// is still recorded.
TEST_F(FirstZipUpdaterTest, HostileSavedPlaceRestartsTheReleaseFromTheStart) {
  const auto records = mixedRecords(6, 700);
  const auto ends = recordEnds(records);
  struct Case {
    const char* name;
    int64_t offset;
    int count;
    size_t first;  // the first record released; 6: none is left
  } cases[] = {
      {"a good place", ends[2], 3, 3},
      {"done but not yet cleared", ends[5], 6, 6},
      {"past the pack", int64_t(1) << 30, 3, 0},
      {"just past the pack", ends[5] + 1, 6, 0},
      {"at the end with too few records", ends[5], 5, 0},
      {"negative", -40, 3, 0},
      {"inside a record", ends[2] + 5, 3, 0},
      {"count that does not fit the place", ends[2], 4, 0},
      {"negative count", ends[2], -1, 0},
      {"count without a place", 0, 3, 0},
      {"count beyond the list", ends[2], 700, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(persist());
    engine::Prefs::deleteAll();
    const std::string pack = publish(records);
    writeChunks(pack, {size_t(ends[1]) + 3, 0});
    engine::Prefs::setInt(kSeekKey, int(c.offset));
    engine::Prefs::setInt(kNumKey, c.count);

    Events ev;
    makeUpdater(ev, false);
    run(ev);
    ASSERT_EQ(ev.ends, 1);
    ASSERT_EQ(ev.steps.size(), records.size() - c.first);
    if (c.first < records.size()) {
      EXPECT_EQ(ev.steps.front().text, std::to_string(c.first + 1) + "/6");
      EXPECT_EQ(ev.steps.front().savedOffset, ends[c.first]);
      EXPECT_EQ(ev.steps.back().text, "6/6");
    }
    expectInstalled(records, c.first);
    // The root starts empty, so the first record's file exists exactly when the release began at
    // the start.
    EXPECT_EQ(fs::exists(localRoot() / records[0].name), c.first == 0);
    EXPECT_EQ(readFile(localRoot() / "firstzipversion.dis"), "3|0|0");
    chunkFolderGoesAway();
  }
}

// Chunks must be continuous from index 0. The first half checks this in the version check, the
// second in the release itself.
TEST_F(FirstZipUpdaterTest, OnlyChunksThatExistAreVisitedAndAGapIsAFailedDownload) {
  const auto records = mixedRecords(4, 800);
  const std::string pack = publish(records);
  // Chunk 1 is missing; a stray chunk with a huge index would once have cost a frame per index.
  writeChunks(pack, {100, 200, 0});
  fs::remove(chunkPath(1));
  writeFile(chunkPath(999999999), "stray");

  Events ev;
  auto* u = makeUpdater(ev, false);
  u->CheckUpdateEvent = [&ev](bool need) { ev.checks.push_back(need); };
  run(ev);
  // The version check does not count chunks after a gap: the pack is fetched again.
  EXPECT_EQ(ev.checks, std::vector<bool>{true});
  EXPECT_EQ(u->UpdateTotalSize(), int64_t(pack.size()));
  EXPECT_FALSE(fs::exists(chunkPath(0)));
  engine::destroyImmediate(u->gameObject());

  // The same chunks found by the release itself, once a download said it was done.
  Events second;
  auto* v = makeUpdater(second, false);
  run(second);
  writeChunks(pack, {100, 200, 0});
  fs::remove(chunkPath(1));
  writeFile(chunkPath(999999999), filler(300, 1));  // the lengths add up to the pack
  // Clears the earlier check answer and also stopAtCheck, so the run now waits for the outcome of
  // the release. Calling the callback directly stands for a download that reports completion.
  second = Events{};
  v->ZipResCompleteCallback();
  const long before = engine::time().frameCount;
  run(second);
  EXPECT_EQ(second.updateErrors, std::vector<int>{2001});
  // Stepping through the indexes one per frame up to 999999999 would go far beyond 200 frames, so
  // the bound shows that just the existing files are visited.
  EXPECT_LT(engine::time().frameCount - before, 200);
  EXPECT_TRUE(second.steps.empty());
  EXPECT_FALSE(fs::exists(chunkPath(0)));
  EXPECT_FALSE(fs::exists(chunkPath(999999999)));
}

// A symbolic link inside the resource root must not lead writes, reads of chunks or deletions to
// another folder. A link on a record's path raises FixErrorEvent; a link in place of the chunk
// folder makes its content count as missing.
TEST_F(FirstZipUpdaterTest, LinksPlantedInTheRootAreNeverWrittenOrDeletedThrough) {
  const fs::path outside = dir_ / "outside";
  const auto records = mixedRecords(4, 900);  // names under a/b/ and c/
  const std::string pack = publish(records);
  struct Case {
    const char* name;
    const char* link;  // below the local resource root, pointing at `outside`
    bool fix;          // the repair is offered, else the pack counts as not downloaded
  } cases[] = {
      {"folder of a record", "c", true},
      {"deeper folder of a record", "a/b", true},
      {"chunk folder", "TempFirstZabFile", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link itself and does not follow it, so clearing the root leaves
    // `outside` alone; that folder is rebuilt separately.
    fs::remove_all(persist());
    fs::remove_all(outside);
    engine::Prefs::deleteAll();
    writeFile(outside / "victim", "outside");
    writeFile(outside / ("QelTempFirstZipAB3_0"), pack);  // would look like a whole pack
    if (!c.fix) {
      // No chunks are written in this row, because the chunk folder's name must be free for the
      // link.
      fs::create_directories(localRoot());
    } else {
      writeChunks(pack, {pack.size()});
    }
    fs::path at = localRoot() / c.link;
    fs::create_directories(at.parent_path());
    fs::create_symlink(outside, at);

    Events ev;
    auto* u = makeUpdater(ev, false);
    u->CheckUpdateEvent = [&ev](bool need) { ev.checks.push_back(need); };
    run(ev);
    if (c.fix) {
      EXPECT_EQ(ev.fixes, 1);
    } else {
      EXPECT_EQ(ev.checks, std::vector<bool>{true});  // nothing counted through the link
      ev = Events{};
      u->ZipResCompleteCallback();
      run(ev);
      EXPECT_EQ(ev.updateErrors, std::vector<int>{2001});
    }
    EXPECT_EQ(ev.ends, 0);
    EXPECT_EQ(readFile(outside / "victim"), "outside");
    EXPECT_EQ(readFile(outside / "QelTempFirstZipAB3_0"), pack);
    // Still just the two planted files: nothing was added through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 2);
    engine::destroyImmediate(u->gameObject());
  }
}

// Files must be on disk before the saved place or the version that claims them. Otherwise a power
// cut could leave a place that skips records whose content was lost. The hook notes, at each sync,
// which files it covers and whether the version file and the chunks exist.
TEST_F(FirstZipUpdaterTest, SavedPlaceAndVersionReachTheDiskOnlyAfterTheFilesBeforeThem) {
  const auto records = mixedRecords(10, 700);
  const std::string pack = publish(records);
  writeChunks(pack, {pack.size()});
  ASSERT_TRUE(engine::Prefs::open((dir_ / "prefs.sqlite").string()));

  struct Sync {
    std::set<std::string> files;
    bool versionWritten;
    bool chunksHeld;
  };
  // The hook may be called from a background thread while the test thread reads the lists, so both
  // sides take the lock.
  std::mutex mutex;
  std::vector<Sync> syncs;
  std::set<std::string> folders;
  engine::SyncBatch::setHook(
      [&](const std::vector<std::string>& files, const std::vector<std::string>& syncedFolders) {
        Sync s{{}, fs::exists(localRoot() / "firstzipversion.dis"), fs::exists(chunkFolder())};
        for (const auto& f : files) s.files.insert(fs::relative(f, localRoot()).generic_string());
        std::lock_guard lock(mutex);
        for (const auto& f : syncedFolders)
          folders.insert(fs::relative(f, localRoot()).generic_string());
        syncs.push_back(std::move(s));
        return engine::FileStatus{};
      });

  Events ev;
  auto* u = makeUpdater(ev, false);
  auto progress = u->OnUpdatingEvent;
  bool saved = false;
  size_t syncsAtSave = 0;
  // The logging handler runs first, so at the fifth record the step count is already 5. Saving
  // here commits a place of 5 in the middle of the release.
  u->OnUpdatingEvent = [&, progress] {
    progress();
    if (u->m_LoadState == 1 && ev.steps.size() == 5 && !saved) {
      saved = true;
      ASSERT_TRUE(engine::Prefs::save());  // the app is paused here
      std::lock_guard lock(mutex);
      syncsAtSave = syncs.size();
    }
  };
  run(ev);
  // The background work ends before the hook is removed, since the hook uses local variables of
  // this test.
  engine::BackgroundThreads::waitAll(10);
  engine::SyncBatch::setHook(nullptr);
  engine::Prefs::close();
  ASSERT_EQ(ev.ends, 1);
  expectInstalled(records);

  // The save synced the five files before the place it committed; the end synced the rest
  // while the chunks were still there and before the version was recorded.
  ASSERT_EQ(syncsAtSave, 1u);
  ASSERT_EQ(syncs.size(), 2u);
  std::set<std::string> first, rest;
  // Splits the records at the save: the first five belong to the sync it caused, the other five to
  // the one at the end.
  for (size_t i = 0; i < records.size(); ++i) (i < 5 ? first : rest).insert(records[i].name);
  EXPECT_EQ(syncs[0].files, first);
  EXPECT_EQ(syncs[1].files, rest);
  for (const auto& s : syncs) {
    EXPECT_FALSE(s.versionWritten);
    EXPECT_TRUE(s.chunksHeld);
  }
  // Where there is no sync of a whole file system, the folders made for the files are synced
  // with them, up to the resource root.
  EXPECT_EQ(folders, (std::set<std::string>{".", "a", "a/b", "c"}));
  EXPECT_TRUE(chunkFolderGoesAway());
}

TEST_F(FirstZipUpdaterTest, TheClearedPlaceIsOnDiskOnceTheVersionIsRecorded) {
  // A power cut right after the version file: what the disk holds then is what the next
  // start sees. A place saved there would outlive the release it belongs to.
  const auto records = mixedRecords(10, 800);
  const std::string pack = publish(records);
  writeChunks(pack, {pack.size()});
  const fs::path db = dir_ / "prefs.sqlite";
  const fs::path cut = dir_ / "cut.sqlite";
  ASSERT_TRUE(engine::Prefs::open(db.string()));

  Events ev;
  auto* u = makeUpdater(ev, false);
  auto progress = u->OnUpdatingEvent;
  // Puts a non-zero place on disk midway. Without this save a clearing that never reached the disk
  // would go unnoticed.
  u->OnUpdatingEvent = [&, progress] {
    progress();
    if (u->m_LoadState == 1 && ev.steps.size() == 5) {
      ASSERT_TRUE(engine::Prefs::save());  // the app is paused here
    }
  };
  std::string versionAtCut;
  // Replaces the handler from makeUpdater, so it has to count the end itself or run would not
  // finish. The database is copied while still open, together with its -wal file, because SQLite
  // in that mode keeps recent commits there until they are moved into the main file.
  u->EndUpdateEvent = [&] {
    ++ev.ends;
    versionAtCut = readFile(localRoot() / "firstzipversion.dis");
    for (const char* suffix : {"", "-wal"})
      if (fs::exists(db.string() + suffix))
        fs::copy_file(db.string() + suffix, cut.string() + suffix,
                      fs::copy_options::overwrite_existing);
  };
  run(ev);
  engine::BackgroundThreads::waitAll(10);
  engine::Prefs::close();
  ASSERT_EQ(ev.ends, 1);
  EXPECT_EQ(versionAtCut, "3|0|0");

  ASSERT_TRUE(engine::Prefs::open(cut.string()));
  // The default is 0 here, so a missing key is accepted as well: for the next start both mean that
  // there is no place to continue from.
  EXPECT_EQ(engine::Prefs::getInt(kNumKey, 0), 0);
  EXPECT_EQ(engine::Prefs::getInt(kSeekKey, 0), 0);
  engine::Prefs::close();
}

// With a time budget the release no longer stops after two records per frame; at that pace 40
// records would need about 20 frames. Progress and the saved count must still advance record by
// record, so the last step sees 40 before the place is cleared.
TEST_F(FirstZipUpdaterTest, ReleaseBudgetReleasesManyRecordsPerFrameWithProgressForEach) {
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) records.push_back({"r" + std::to_string(i), filler(20, 900u + i)});
  const std::string pack = publish(records);
  writeChunks(pack, {pack.size()});
  Events ev;
  auto* u = makeUpdater(ev, false);
  u->mReleaseBudgetMs = 1000;  // far more than 40 tiny files take
  run(ev);
  ASSERT_EQ(ev.ends, 1);
  ASSERT_EQ(ev.steps.size(), records.size());                // a progress event per record
  EXPECT_EQ(ev.steps.front().frame, ev.steps.back().frame);  // all in one frame
  EXPECT_EQ(ev.steps.back().text, "40/40");
  EXPECT_EQ(ev.steps.back().savedCount, 40);
  expectInstalled(records);
}
