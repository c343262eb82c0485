#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/log.h"
#include "engine/io/background.h"
#include "engine/io/file_sync.h"
#include "pack_env.h"
#include "packs/ZipUpdater.h"

using namespace packtest;
using tooltest::readFile;
using tooltest::writeFile;

namespace {

// The four records cover nested folders, a body large enough to be interrupted partway, and a file
// with no bytes. Adding or removing one changes the literal counts that tests expect, such as 4/4.
const Files kVersion7 = {
    {"config/zh/init_string", "<strings/>"},
    {"a/b/c.txt", "deep file"},
    {"ui/atlas.ab", pattern(300000, 1)},
    {"empty.bin", ""},
};

// A new fixture is built for each test, but not for each row of a table, so tests that loop over
// cases clear the local root themselves.
class ZipUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the exact bytes of the published pack, so tests can cut prefixes from them and compare
    // sizes.
    pack7_ = env_.publish(7, kVersion7);
    std::string error;
    // A fatal failure here makes the framework skip the test body, so no test runs without a
    // server.
    ASSERT_TRUE(server_.start(error)) << error;
    root_ = server_.baseUrl() + "/res";
  }

  // Leaves out the version record and the pack folder, so the result can be compared directly with
  // the records of a pack. Tests check those two separately.
  Files installed() { return tree(env_.localRoot(), {"zipversion.dis", "TempZabFile"}); }
  void installLocal(const std::string& record) {
    writeFile(env_.localRoot() / "zipversion.dis", record);
  }
  // Counts requests for the version 7 pack only. The version list is fetched from the same server
  // and would otherwise distort the counts.
  std::vector<engine::CdnRequestRecord> packRequests() {
    std::vector<engine::CdnRequestRecord> out;
    for (auto& r : server_.requests())
      if (r.path == "/res/zip7.zab") out.push_back(r);
    return out;
  }

  PackEnv env_;
  std::string pack7_;
  // Must stay below env_, because its initializer reads env_.cdn. Members are destroyed in reverse
  // order, so the server also goes before the folders it serves.
  engine::CdnServer server_{{.root = env_.cdn.string()}};
  std::string root_;
};

}  // namespace

TEST_F(ZipUpdaterTest, FreshInstallDownloadsReleasesAndRecordsTheVersion) {
  // There is no local record yet, so the version 5 shipped with the app is what prepare picks up.
  writeFile(env_.packaged / "gameres/zipversion.dis", "5|0|0");
  UpdaterProbe p(env_);
  p.prepare({root_});
  EXPECT_EQ(p.updater->m_LocalVersion, 5);
  EXPECT_EQ(GlobalUtil::ZipLocalVersion(), 5);

  EXPECT_EQ(p.check(), "check:true");
  EXPECT_EQ(p.updater->m_ServerVersion, 7);
  EXPECT_EQ(GlobalUtil::ZipServerVersion(), 7);
  EXPECT_EQ(p.updater->UpdateTotalSize(), int64_t(pack7_.size()));
  // The record count comes from the third field of the version list and is known before any byte
  // of the pack is fetched.
  EXPECT_EQ(p.updater->m_UnCompressCount, 4);

  p.updater->StartUpdate();
  EXPECT_EQ(p.next(), "end");
  EXPECT_EQ(installed(), kVersion7);
  // Exactly the record, nothing else: no line end, no padding.
  EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "7|0|0");
  EXPECT_FALSE(fs::exists(env_.tempPack(7)));
  // The pack's blocks are freed in the background; then nothing of it is left.
  ASSERT_TRUE(engine::BackgroundThreads::waitAll(10));
  // Valid only after the wait above, since the blocks are freed on a background thread and could
  // still be on disk when end arrives.
  EXPECT_TRUE(fs::is_empty(env_.tempPack(7).parent_path()));
  EXPECT_EQ(p.updater->UpdatedSize(), int64_t(pack7_.size()));
  EXPECT_EQ(p.updater->GetUnCompressStr(), "4/4");
  EXPECT_FLOAT_EQ(p.updater->UnCompressProgress(), 1.0f);
  EXPECT_EQ(p.updater->LoadState(), 1);
  EXPECT_GT(p.progressEvents, 4);
  EXPECT_EQ(engine::GameObject::find("load_zip"), nullptr);
  // After the end the updater has dropped its subscribers.
  EXPECT_FALSE(p.updater->EndUpdateEvent);
  EXPECT_FALSE(p.updater->CheckUpdateEvent);

  auto packs = packRequests();
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].range, "");
  // A reverse search from position 0 can only match at the start, so this asserts that the query
  // begins with an equals sign, meaning it has an empty key.
  EXPECT_EQ(packs[0].query.rfind("=", 0), 0u);  // the time query is appended
}

// The size of the held file alone steers the check: nothing or zero bytes means a full download, a
// part means a resume, and the full size means release at once.
TEST_F(ZipUpdaterTest, VersionCheckFollowsTheTemporaryPack) {
  struct Case {
    const char* what;
    int tempBytes;  // -1: no temporary pack; 0: empty; larger: that much of the pack
    const char* first;
    int64_t remaining;
  };
  const int64_t S = int64_t(pack7_.size());
  const Case cases[] = {
      {"absent", -1, "check:true", S},
      {"empty", 0, "check:true", S},
      {"partial", 400, "check:true", S - 400},
      {"complete", int(S), "end", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    server_.clearRequests();
    // Written after the root is wiped and before the check that measures it. With 400 bytes held,
    // the remaining size is S - 400.
    if (c.tempBytes >= 0) writeFile(env_.tempPack(7), pack7_.substr(0, size_t(c.tempBytes)));
    UpdaterProbe p(env_);
    p.prepare({root_});
    EXPECT_EQ(p.check(), c.first);
    // Only the complete row gets here. StartUpdate is not called for it, because the check has
    // already run the release to its end.
    if (std::string(c.first) == "end") {
      EXPECT_TRUE(packRequests().empty());  // released without asking and without a download
    } else {
      EXPECT_EQ(p.updater->UpdateTotalSize(), c.remaining);
      p.updater->StartUpdate();
      EXPECT_EQ(p.next(), "end");
      auto packs = packRequests();
      ASSERT_EQ(packs.size(), 1u);
      // The literal 400 is enough because the partial row is the only one in this branch with
      // bytes on disk. An empty file must not produce a range header.
      EXPECT_EQ(packs[0].range, c.tempBytes > 0 ? "bytes=400-" : "");
    }
    EXPECT_EQ(installed(), kVersion7);
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "7|0|0");
  }
}

// A partial download left over from an earlier start is no reason to update when what is
// installed is already the server's version or newer: the installed version alone decides.
TEST_F(ZipUpdaterTest, PartialTemporaryPackOfAnInstalledVersionAsksForNoUpdate) {
  struct Case {
    const char* what;
    const char* local;
    int tempBytes;
  };
  const Case cases[] = {
      {"same version installed, a few bytes held", "7|0|0", 1},
      {"same version installed, most of it held", "7|0|0", int(pack7_.size()) - 1},
      {"newer installed", "9|0|0", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    server_.clearRequests();
    installLocal(c.local);
    writeFile(env_.tempPack(7), pack7_.substr(0, size_t(c.tempBytes)));
    UpdaterProbe p(env_);
    p.prepare({root_});
    EXPECT_EQ(p.check(), "check:false");
    EXPECT_TRUE(packRequests().empty());
    // Nothing was released over the installed files.
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), c.local);
    EXPECT_TRUE(installed().empty());
  }
}

// The local record is consulted first and the packaged one only when the local file is absent. A
// local file that exists but does not parse counts as version 0: garbage beside a packaged 7 gives
// 0, not 7, and so asks for an update.
TEST_F(ZipUpdaterTest, LocalVersionDecidesWhetherToUpdate) {
  struct Case {
    const char* what;
    const char* local;     // nullptr: no local file
    const char* packaged;  // nullptr: no packaged file
    int version;
    const char* event;
  };
  const Case cases[] = {
      {"same version installed", "7|0|0", nullptr, 7, "check:false"},
      {"newer installed", " 9 |0|0", nullptr, 9, "check:false"},
      {"packaged only", nullptr, "7|0|0", 7, "check:false"},
      {"local wins over packaged", "6|0|0", "7|0|0", 6, "check:true"},
      {"nothing at all", nullptr, nullptr, 0, "check:true"},
      {"local does not parse", "garbage", "7|0|0", 0, "check:true"},
      {"local empty", "", nullptr, 0, "check:true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    // The packaged record lies outside the local root, so it needs its own cleanup or it would
    // leak into the next row.
    fs::remove_all(env_.packaged / "gameres");
    if (c.local) installLocal(c.local);
    if (c.packaged) writeFile(env_.packaged / "gameres/zipversion.dis", c.packaged);
    engine::LogCapture log;
    UpdaterProbe p(env_);
    p.prepare({root_});
    EXPECT_EQ(p.updater->m_LocalVersion, c.version);
    EXPECT_EQ(p.check(), c.event);
    // Only the row with neither file is expected to log a load error.
    if (!c.local && !c.packaged) {
      EXPECT_TRUE(log.contains("path load error:"));
    }
  }
  // Even rows that answer check:true fetch no pack, because the download waits for StartUpdate.
  EXPECT_TRUE(packRequests().empty());
}

// A failed check moves on to the next root and wraps at the end of the list, and the same updater
// can simply check again.
TEST_F(ZipUpdaterTest, ServerFailuresRotateTheRootsRoundRobin) {
  // Root 0 answers 503, root 1 serves an empty list, root 2 one that does not parse.
  writeFile(env_.cdn / "r1/zipversion.dis", "");
  writeFile(env_.cdn / "r2/zipversion.dis", "7|abc|3");
  server_.addFault({.prefix = "/r0", .status = 503});
  std::vector<std::string> roots = {server_.baseUrl() + "/r0", server_.baseUrl() + "/r1",
                                    server_.baseUrl() + "/r2"};
  engine::LogCapture log;
  UpdaterProbe p(env_);
  p.prepare(roots);
  // An HTTP failure is reported with its own status, while a list that is empty or does not parse
  // is reported as 2011.
  const char* expected[] = {"conn:503", "conn:2011", "conn:2011", "conn:503"};
  // Starting at root 0, the four failures lead to 1, 2, back to 0, and then 1 again.
  const size_t nextRoot[] = {1, 2, 0, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.check(), expected[i]);
    EXPECT_EQ(*p.updater->m_ServerResRootPath, roots[nextRoot[i]]);
  }
  EXPECT_TRUE(log.contains("OnUpdateZipVersionRes error:" + roots[0]));
  // A later list of roots replaces the array but keeps the root in use.
  p.updater->SetResServerUrl({root_, root_});
  // The fourth failure left root 1 in use. It must still be readable even though the new list does
  // not contain it.
  EXPECT_EQ(*p.updater->m_ServerResRootPath, roots[1]);
}

TEST_F(ZipUpdaterTest, LongUnparsableVersionRecordsAreLoggedAsAShortPrefix) {
  // The text starts like a valid record and breaks only at the x after a million digits, so a
  // parser has to get through a very long number first.
  const std::string huge = "7|" + std::string(1 << 20, '1') + "x|3";
  writeFile(env_.cdn / "r0/zipversion.dis", huge);
  writeFile(env_.localRoot() / "zipversion.dis", std::string(1 << 20, 'v'));
  engine::LogCapture log;
  UpdaterProbe p(env_);
  p.prepare({server_.baseUrl() + "/r0"});
  EXPECT_EQ(p.check(), "conn:2011");
  // The limit covers each captured message, for the server's list as well as the local record.
  for (const auto& t : log.texts()) EXPECT_LT(t.size(), 600u) << t.substr(0, 80);
  EXPECT_TRUE(log.contains("zipversion parse error:vvvv"));
  EXPECT_TRUE(log.contains("OnUpdateZipVersionRes error:"));
  // The reported length is that of the whole text: 2 bytes for the start, 1048576 digits and 3
  // bytes for the end make 1048581.
  EXPECT_TRUE(log.contains("... (1048581 bytes)"));
}

TEST_F(ZipUpdaterTest, NoRootMeansNothingStarts) {
  engine::LogCapture log;
  UpdaterProbe p(env_);
  p.prepare({});
  // Called directly instead of through the probe's check, as no event is expected here.
  p.updater->CheckUpdater();
  // Frames have to pass before an empty event list means anything, since events may arrive in a
  // later frame.
  env_.engine.run({.maxFrames = 30, .maxSeconds = 0, .until = {}});
  EXPECT_TRUE(p.events.empty());
  EXPECT_TRUE(log.contains("Resources Server Url is null..."));
}

// Covers a cut connection, a stalled one and two error statuses. All of them must surface as the
// same event, 2013, and leave a state from which the same updater can continue.
TEST_F(ZipUpdaterTest, EachFaultInterruptsTheDownloadAndTheNextRunResumes) {
  struct Case {
    const char* what;
    const char* fault;
  };
  const Case cases[] = {
      {"connection dropped", "prefix=/res/zip7.zab,drop=100000"},
      {"server stalls", "prefix=/res/zip7.zab,stall=150000:600"},
      {"server error", "prefix=/res/zip7.zab,status=503"},
      {"request timeout status", "prefix=/res/zip7.zab,status=408"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    server_.clearFaults();
    std::string error;
    ASSERT_TRUE(server_.addFaults(c.fault, error)) << error;
    UpdaterProbe p(env_);
    p.prepare({root_});
    EXPECT_EQ(p.update(), "update:2013");
    EXPECT_FALSE(fs::exists(env_.localRoot() / "zipversion.dis"));
    // A fault may strike before any byte was stored, so an absent file counts as zero bytes held.
    int64_t held = fs::exists(env_.tempPack(7)) ? int64_t(fs::file_size(env_.tempPack(7))) : 0;
    EXPECT_LT(held, int64_t(pack7_.size()));
    // What was written is the start of the pack, never anything else.
    EXPECT_EQ(readFile(env_.tempPack(7)), pack7_.substr(0, size_t(held)));

    // The controller's retry: the same updater checks again and resumes.
    server_.clearFaults();
    // Forgets the interrupted attempt, so the single request counted below is the retry.
    server_.clearRequests();
    EXPECT_EQ(p.update(), "end");
    EXPECT_EQ(installed(), kVersion7);
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "7|0|0");
    auto packs = packRequests();
    ASSERT_EQ(packs.size(), 1u);
    // The resume starts exactly where the file ends: with 1000 bytes held it would ask for
    // bytes=1000-. With nothing held, no range is sent.
    EXPECT_EQ(packs[0].range, held > 0 ? "bytes=" + std::to_string(held) + "-" : "");
  }
}

TEST_F(ZipUpdaterTest, TemporaryPacksOfOtherVersionsGoWhenADownloadStarts) {
  installLocal("5|0|0");
  const fs::path temp = env_.tempPack(7).parent_path();
  const fs::path outside = env_.persistent / "outside.zab";
  writeFile(outside, "not ours");
  writeFile(env_.tempPack(7), pack7_.substr(0, 400));  // the pack being fetched resumes
  writeFile(env_.tempPack(6), pack7_.substr(0, 900));  // a version the server dropped
  writeFile(temp / "Qel_TempZipAB12.zab" / "inner", "a folder in a pack's place");
  fs::create_symlink(outside, temp / "Qel_TempZipAB5.zab");
  writeFile(temp / "notes.txt", "no pack of ours");
  writeFile(temp / "Qel_TempZipABx.zab", "no version in the name");

  UpdaterProbe p(env_);
  p.prepare({root_});
  EXPECT_EQ(p.check(), "check:true");
  p.updater->StartUpdate();
  EXPECT_EQ(p.next(), "end");
  ASSERT_TRUE(engine::BackgroundThreads::waitAll(10));
  ASSERT_EQ(packRequests().size(), 1u);
  EXPECT_EQ(packRequests()[0].range, "bytes=400-");
  EXPECT_EQ(installed(), kVersion7);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(temp)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Qel_TempZipABx.zab", "notes.txt"}));
  EXPECT_EQ(readFile(outside), "not ours");
}

// A server may answer a range request with the whole file. Appending that reply to the 1000 bytes
// held would corrupt the pack, so the download has to start over.
TEST_F(ZipUpdaterTest, WholeFileAnswerToARangeRestartsThePackFromZero) {
  writeFile(env_.tempPack(7), pack7_.substr(0, 1000));
  server_.addFault({.prefix = "/res/zip7.zab", .ignoreRange = true});
  UpdaterProbe p(env_);
  p.prepare({root_});
  EXPECT_EQ(p.check(), "check:true");
  // Before the reply arrives the updater still counts on resuming, so the total is 1000 bytes
  // short. It grows to the full size once the restart is noticed.
  EXPECT_EQ(p.updater->UpdateTotalSize(), int64_t(pack7_.size()) - 1000);
  p.updater->StartUpdate();
  EXPECT_EQ(p.next(), "end");
  EXPECT_EQ(installed(), kVersion7);
  // Progress counted the whole pack once, from zero.
  EXPECT_EQ(p.updater->UpdatedSize(), int64_t(pack7_.size()));
  EXPECT_EQ(p.updater->UpdateTotalSize(), int64_t(pack7_.size()));
  EXPECT_EQ(packRequests().at(0).range, "bytes=1000-");
}

TEST_F(ZipUpdaterTest, ReplyWithoutLengthAndThrottledReplyComplete) {
  for (const char* fault :
       {"prefix=/res/zip7.zab,nolength", "prefix=/res/zip7.zab,throttle=4000000"}) {
    SCOPED_TRACE(fault);
    fs::remove_all(env_.localRoot());
    // Both replies are tested on a resume, which also has to join 5000 held bytes to the rest
    // correctly.
    writeFile(env_.tempPack(7), pack7_.substr(0, 5000));
    server_.clearFaults();
    std::string error;
    ASSERT_TRUE(server_.addFaults(fault, error));
    UpdaterProbe p(env_);
    p.prepare({root_});
    EXPECT_EQ(p.update(), "end");
    EXPECT_EQ(installed(), kVersion7);
  }
}

// The pack is checked as a whole before anything is written. Most rows put a good record first,
// and ok.txt must still not appear, which shows that a fault further on stops the earlier records
// too.
TEST_F(ZipUpdaterTest, DamagedPackIsRefusedAndDeletedSoTheNextStartFetchesItAgain) {
  const std::string good = record("ok.txt", "fine");
  struct Case {
    const char* what;
    std::string pack;
  };
  // In the hand-built rows the second number is the length of the name and the number after the
  // name is the length of the content. One row therefore claims a content of -5 bytes, and another
  // a name of 5000 bytes with only 2 left.
  const Case cases[] = {
      {"last record cut short", good + record("b.txt", "abcdef").substr(0, 20)},
      {"negative content length", good + le32(9) + le32(1) + "x" + le32(-5)},
      {"name runs past the end", good + le32(8) + le32(5000) + "ab"},
      {"dot-dot escape", good + record("../../outside.txt", "evil")},
      {"inner dot-dot", good + record("a/../../outside.txt", "evil")},
      {"absolute name", good + record("/tmp/outside.txt", "evil")},
      {"backslash", good + record("..\\outside.txt", "evil")},
      {"NUL in name", good + record(std::string("a\0b", 3), "evil")},
      {"empty name", good + record("", "evil")},
      {"trailing slash", good + record("folder/", "")},
      {"ends in /.", good + record("d/.", "evil")},
      {"dot step", good + record("a/./b.txt", "evil")},
      {"lone dot", good + record(".", "evil")},
      {"empty step", good + record("a//b.txt", "evil")},
      {"installed folder", good + record("ui", "evil")},
      {"below an installed file", good + record("ui/keep.png/x", "evil")},
      {"step longer than a file name", good + record(std::string(256, 's'), "evil")},
      {"the version file", record("zipversion.dis", "9|0|0") + record("b", "x") + le32(-1)},
      {"the base version file", record("firstzipversion.dis", "9|0|0") + good},
      {"in the pack folder", good + record("TempZabFile/Qel_TempZipAB7.zab", "evil")},
      {"the pack folder", good + record("TempZabFile", "evil")},
      {"in the chunk folder", good + record("TempFirstZabFile/QelTempFirstZipAB1_0", "evil")},
      {"a record where another needs a folder", good + record("d", "x") + record("d/x", "y")},
      {"a folder where another record goes", good + record("e/f/g", "x") + record("e/f", "y")},
      {"damage after many records", good + record("b.txt", "b") + record("c.txt", "c") + le32(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    installLocal("5|0|0");
    // Makes ui a folder and ui/keep.png a file, which the rows that collide with installed paths
    // depend on. It must also survive unchanged.
    writeFile(env_.localRoot() / "ui/keep.png", "installed");
    // The list states the pack's true size, so the held file counts as fully downloaded and check
    // goes straight to the release.
    writeFile(env_.cdn / "bad/zipversion.dis", "7|" + std::to_string(c.pack.size()) + "|2");
    writeFile(env_.tempPack(7), c.pack);
    UpdaterProbe p(env_);
    p.prepare({server_.baseUrl() + "/bad"});
    EXPECT_EQ(p.check(), "write:2008");
    EXPECT_EQ(p.updater->LoadState(), 0);
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "5|0|0");
    // If the pack stayed, its full size would send the next start into the same refusal instead of
    // a new download.
    EXPECT_FALSE(fs::exists(env_.tempPack(7)));
    // A damaged pack writes nothing at all, inside or outside the local resource root.
    EXPECT_EQ(installed(), (Files{{"ui/keep.png", "installed"}}));
    EXPECT_FALSE(fs::exists(env_.persistent / "outside.txt"));
    EXPECT_FALSE(fs::exists(env_.tmp.path() / "outside.txt"));
    // The system's temporary folder is shared, so a file of that name may already exist. Only one
    // with this test's content is a failure.
    EXPECT_FALSE(fs::exists("/tmp/outside.txt") && readFile("/tmp/outside.txt") == "evil");
  }
}

TEST_F(ZipUpdaterTest, RecordsCreateFoldersAndReplaceFiles) {
  // The old text is longer than the new one, so a write that did not replace or truncate the file
  // would leave a tail behind.
  writeFile(env_.localRoot() / "a/b/c.txt", "old content that is longer");
  writeFile(env_.localRoot() / "keep.txt", "untouched");
  UpdaterProbe p(env_);
  p.prepare({root_});
  EXPECT_EQ(p.update(), "end");
  EXPECT_EQ(readFile(env_.localRoot() / "a/b/c.txt"), "deep file");
  // An update only adds and replaces. Files the pack does not mention stay.
  EXPECT_EQ(readFile(env_.localRoot() / "keep.txt"), "untouched");
}

// The count in the list serves for display only: both records are released although it says zero,
// and progress must come out as 1 instead of a division by zero.
TEST_F(ZipUpdaterTest, AListWithZeroRecordsNeverDividesByZero) {
  const std::string pack = record("x.txt", "1") + record("y.txt", "2");
  writeFile(env_.cdn / "zero/zipversion.dis", "7|" + std::to_string(pack.size()) + "|0");
  writeFile(env_.tempPack(7), pack);
  UpdaterProbe p(env_);
  p.prepare({server_.baseUrl() + "/zero"});
  EXPECT_EQ(p.check(), "end");
  EXPECT_FLOAT_EQ(p.updater->UnCompressProgress(), 1.0f);
  EXPECT_EQ(p.updater->GetUnCompressStr(), "2/0");
}

// Calls the completion callback without a download, so the release finds no pack. That is reported
// as 2010 and, like a failed check, selects the next root.
TEST_F(ZipUpdaterTest, MissingPackAtReleaseReportsNotExistAndMovesOn) {
  // The downloader says complete, but the file is gone by the time the release looks.
  UpdaterProbe p(env_);
  p.prepare({root_, root_ + "2"});
  EXPECT_EQ(p.check(), "check:true");
  p.updater->ZipResCompleteCallback();
  EXPECT_EQ(p.next(), "update:2010");
  EXPECT_EQ(p.updater->LoadState(), 0);
  EXPECT_EQ(*p.updater->m_ServerResRootPath, root_ + "2");
}

// The callback receives the bytes added since the last call, not a running total, and collects
// them until more than a second has passed.
TEST_F(ZipUpdaterTest, SpeedIsSampledOnlyAfterMoreThanASecond) {
  UpdaterProbe p(env_);
  p.prepare({root_});
  // Starts the sampling interval now, so the first callback falls inside the first second.
  p.updater->m_LastUpdateTime = float(engine::time().realtimeSinceStartup);
  p.updater->ZipResProgressCallback(1000);
  EXPECT_EQ(p.updater->UpdateSpeed(), 0.0f);                         // too soon for a sample
  env_.engine.run({.maxFrames = 45, .maxSeconds = 0, .until = {}});  // 1.5 s of frames
  p.updater->ZipResProgressCallback(2000);
  // The sample covers both callbacks: 1000 + 2000 bytes over 45 frames, or 1.5 seconds, gives 2000
  // bytes per second. The collected bytes then return to zero, while the overall count stays at
  // 3000.
  EXPECT_NEAR(p.updater->UpdateSpeed(), 3000 / 1.5, 1.0);
  EXPECT_EQ(p.updater->UpdatedSize(), 3000);
  EXPECT_EQ(p.updater->m_tempSize, 0);
  EXPECT_EQ(p.progressEvents, 2);
}

TEST_F(ZipUpdaterTest, RecordsNamedLikeTemporariesAndLargerThanABlockAllLand) {
  const Files files = {
      {"x.writing", "a resource of its own"},
      {"x", "x itself"},
      {"big.bin", pattern(2621443, 5)},  // more than two blocks of the release
  };
  std::string pack;
  // The names are spelled out to fix the order of the records, with x.writing ahead of x.
  for (const char* name : {"x.writing", "x", "big.bin"}) pack += record(name, files.at(name));
  writeFile(env_.cdn / "t/zipversion.dis", "7|" + std::to_string(pack.size()) + "|3");
  writeFile(env_.tempPack(7), pack);
  UpdaterProbe p(env_);
  p.prepare({server_.baseUrl() + "/t"});
  EXPECT_EQ(p.check(), "end");
  EXPECT_EQ(installed(), files);
}

// Each row plants a symbolic link to a folder or file outside the root and expects the updater to
// refuse or drop it, with the outside content unchanged.
TEST_F(ZipUpdaterTest, LinksPlantedInTheRootAreNeverWrittenThrough) {
  const fs::path outside = env_.tmp.path() / "outside";
  fs::create_directories(outside);
  writeFile(outside / "atlas.ab", "outside");
  // A real whole pack behind the link: a size check that followed links would take it for a
  // finished download.
  writeFile(outside / "zip7.zab", pack7_);
  struct Case {
    const char* what;
    const char* link;  // below the local resource root, pointing at `outside`
    const char* target;
    const char* event;
  };
  const Case cases[] = {
      // The installed tree is not to be trusted: the controller offers the repair.
      {"folder of a record", "ui", "", "fix"},
      {"deeper folder of a record", "config/zh", "", "fix"},
      // Links in place of our own download are dropped; the pack is fetched again.
      {"temporary pack folder", "TempZabFile", "", "update:2010"},
      {"temporary pack", "TempZabFile/Qel_TempZipAB7.zab", "/atlas.ab", "update:2010"},
      {"temporary pack to a whole pack", "TempZabFile/Qel_TempZipAB7.zab", "/zip7.zab",
       "update:2010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    installLocal("5|0|0");
    // Links among the installed files are met only during a release, so those rows need the real
    // pack in place. In the other rows the link itself occupies the pack's path.
    if (std::string(c.link).rfind("Temp", 0) != 0) writeFile(env_.tempPack(7), pack7_);
    fs::path at = env_.localRoot() / c.link;
    fs::create_directories(at.parent_path());
    fs::create_symlink(outside.string() + c.target, at);
    UpdaterProbe p(env_);
    p.prepare({root_});
    // With the pack held the release starts at once; otherwise it is told the download is done.
    if (std::string(c.link).rfind("Temp", 0) == 0) {
      EXPECT_EQ(p.check(), "check:true");
      // The planted link is gone by now, so the release finds no pack and reports 2010, just as
      // for a missing file.
      p.updater->ZipResCompleteCallback();
      EXPECT_EQ(p.next(), c.event);
    } else {
      EXPECT_EQ(p.check(), c.event);
    }
    // The outside file shares its name with the record ui/atlas.ab, so writing through the ui link
    // would overwrite it.
    EXPECT_EQ(tooltest::readFile(outside / "atlas.ab"), "outside");
    // The two files created above are the only entries, so nothing was added outside either.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 2);
    EXPECT_EQ(tooltest::readFile(outside / "zip7.zab"), pack7_);
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "5|0|0");
  }
}

namespace {

// Stands in for the system's sync: records what each sync was given and what the version
// file and the temporary pack looked like at that moment; can hold a sync back, as a kill
// in the middle of it would.
struct SyncRecorder {
  struct Sync {
    std::set<std::string> files;
    std::set<std::string> folders;
    std::string versionFile;
    bool packHeld = false;
  };
  explicit SyncRecorder(PackEnv& env) : env_(env) {
    engine::SyncBatch::setHook(
        [this](const std::vector<std::string>& files, const std::vector<std::string>& folders) {
          Sync s;
          for (const auto& f : files)
            s.files.insert(fs::relative(f, env_.localRoot()).generic_string());
          for (const auto& f : folders)
            s.folders.insert(fs::relative(f, env_.localRoot()).generic_string());
          s.versionFile = tooltest::readFile(env_.localRoot() / "zipversion.dis");
          s.packHeld = fs::exists(env_.tempPack(7));
          {
            std::lock_guard lock(mutex);
            syncs.push_back(std::move(s));
          }
          while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return engine::FileStatus{};
        });
  }
  ~SyncRecorder() {
    hold = false;
    engine::BackgroundThreads::waitAll(10);
    engine::SyncBatch::setHook(nullptr);
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return syncs.size();
  }

  std::mutex mutex;
  std::vector<Sync> syncs;
  // Atomic because the test changes it while the hook polls it from a background thread.
  std::atomic<bool> hold{false};

 private:
  PackEnv& env_;
};

// A set, so the order in which files are handed to the sync does not matter.
std::set<std::string> NamesOf(const Files& files) {
  std::set<std::string> out;
  for (const auto& [name, content] : files) out.insert(name);
  return out;
}

}  // namespace

TEST_F(ZipUpdaterTest, ReleasedFilesAreSyncedInOnePassBeforeTheVersionIsRecorded) {
  for (int budgetMs : {0, 4}) {
    SCOPED_TRACE(budgetMs);
    fs::remove_all(env_.localRoot());
    installLocal("5|0|0");
    SyncRecorder sync(env_);
    UpdaterProbe p(env_);
    p.updater->mReleaseBudgetMs = budgetMs;
    p.prepare({root_});
    EXPECT_EQ(p.update(), "end");
    EXPECT_EQ(installed(), kVersion7);
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "7|0|0");
    ASSERT_EQ(sync.count(), 1u);
    EXPECT_EQ(sync.syncs[0].files, NamesOf(kVersion7));
    // Where the system has no sync of a whole file system, the names of the folders the
    // release made are made durable with the files in them.
    const std::set<std::string> folders = {".", "a", "a/b", "config", "config/zh", "ui"};
    EXPECT_EQ(sync.syncs[0].folders, folders);
    EXPECT_EQ(sync.syncs[0].versionFile, "5|0|0");  // not yet recorded
    EXPECT_TRUE(sync.syncs[0].packHeld);            // not yet deleted
  }
}

TEST_F(ZipUpdaterTest, KillWhileTheReleasedFilesAreSyncedRecordsNothingAndTheNextStartCompletes) {
  installLocal("5|0|0");
  {
    SyncRecorder sync(env_);
    // Set before the update starts, so the first sync is already caught.
    sync.hold = true;
    UpdaterProbe p(env_);
    p.prepare({root_});
    EXPECT_EQ(p.check(), "check:true");
    p.updater->StartUpdate();
    ASSERT_TRUE(env_.runUntil([&] { return sync.count() > 0; }));
    // Gives the updater a chance to run ahead while the sync is still pending. It must not record
    // the version in these frames.
    env_.engine.run({.maxFrames = 5, .maxSeconds = 0, .until = {}});
    engine::destroyImmediate(p.updater->gameObject());  // killed at the durability point
    EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "5|0|0");
    EXPECT_TRUE(fs::exists(env_.tempPack(7)));
  }
  server_.clearRequests();
  UpdaterProbe again(env_);
  again.prepare({root_});
  // The record still says 5 and the pack is complete, so the new updater goes straight to the
  // release and overwrites the files from the first attempt.
  EXPECT_EQ(again.check(), "end");  // the held pack is released again, without a download
  EXPECT_TRUE(packRequests().empty());
  EXPECT_EQ(installed(), kVersion7);
  EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "7|0|0");
}

// The old pack lies under its set-aside name, not the name the updater resumes from, so it is
// useless as a download and has to be cleaned up.
TEST_F(ZipUpdaterTest, APackSetAsideByAnAppClosedBeforeItsVersionWasRecordedGoesAtTheNextStart) {
  // Closed after the pack's name was freed and before the version file was written.
  installLocal("5|0|0");
  const fs::path aside = engine::Files::setAsideName(env_.tempPack(7).string());
  writeFile(aside, pack7_);
  UpdaterProbe p(env_);
  p.prepare({root_});
  EXPECT_EQ(p.check(), "check:true");  // the set-aside pack is not taken for a download
  // The leftover is deleted on a background thread, so its absence can be checked only after this
  // wait.
  ASSERT_TRUE(engine::BackgroundThreads::waitAll(10));
  EXPECT_FALSE(fs::exists(aside));
  p.updater->StartUpdate();
  EXPECT_EQ(p.next(), "end");
  EXPECT_EQ(packRequests().size(), 1u);
  EXPECT_EQ(installed(), kVersion7);
  EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "7|0|0");
}

TEST_F(ZipUpdaterTest, AFailedSyncIsAReleaseWriteErrorThatRecordsNothing) {
  installLocal("5|0|0");
  engine::SyncBatch::setHook([](const std::vector<std::string>&, const std::vector<std::string>&) {
    return engine::FileStatus::fromErrno(EIO, "sync", true);
  });
  UpdaterProbe p(env_);
  p.prepare({root_});
  EXPECT_EQ(p.update(), "write:2009");
  engine::BackgroundThreads::waitAll(10);
  engine::SyncBatch::setHook(nullptr);
  EXPECT_EQ(readFile(env_.localRoot() / "zipversion.dis"), "5|0|0");
  EXPECT_TRUE(fs::exists(env_.tempPack(7)));
}
