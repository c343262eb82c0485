/*
 * Runs the base pack downloader against a local server and checks the chunk files, the requested
 * ranges and the callbacks it leaves behind. A test publishes a pack, may plant held chunks or a
 * server fault, starts a load and runs frames until the downloader has reported. The chunk files
 * joined in index order are then compared with the pack or with the part of it that should have
 * arrived. Two tests bring their own server for replies with a chosen Content-Range, and one
 * mounts a tiny file system to run out of room.
 */
#include <httplib.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <thread>

#include "basepack_fixture.h"
#include "packs/HttpFirstZipWebRequestDownLoad.h"
#include "support/device_pushes.h"

using namespace basepack;

namespace {

// The callbacks write here by reference, so a result has to outlive the downloader that fills it.
struct LoadResult {
  int completes = 0;
  std::vector<int> errors;
  std::vector<int> writeErrors;
  std::vector<size_t> blocks;  // progress, in order
  std::vector<long> blockFrames;
  int restarts = 0;
  // Counts the final outcomes alone: a restart or a progress call does not end a load.
  int reports() const { return completes + int(errors.size() + writeErrors.size()); }
};

class FirstZipDownloadTest : public BasePackTest {
 protected:
  // Sets every callback before StartLoad, which already does work of its own before the first
  // frame, such as resetting the stored release progress. An empty url means the published version
  // 3 pack.
  engine::Ref<HttpFirstZipWebRequestDownLoad> startLoad(LoadResult& r, int64_t chunkSize,
                                                        const std::string& url = "") {
    auto* go = engine::GameObject::create("load_firstzip");
    auto* d = go->addComponent<HttpFirstZipWebRequestDownLoad>();
    d->LocalRoot = persist().string();
    d->RequestTimeOut = 300;
    d->mTempFileSize = chunkSize;
    d->mHttpWebRequestCompleteCallback = [&r] { ++r.completes; };
    d->mHttpWebRequestErrorCallback = [&r](int c) { r.errors.push_back(c); };
    d->mHttpWebWriteErrorCallback = [&r](int c) { r.writeErrors.push_back(c); };
    d->mHttpWebRequestProgressCallback = [&r](int n) {
      r.blocks.push_back(size_t(n));
      r.blockFrames.push_back(engine::time().frameCount);
    };
    d->mHttpWebRequestRestartCallback = [&r](int64_t) { ++r.restarts; };
    d->StartLoad(url.empty() ? root() + "/firstzip3.zab" : url, kVersion);
    return d;
  }

  // Runs until the downloader reported and its object is gone.
  void finish(LoadResult& r) {
    // Waiting for the object to go as well gives a second report the chance to show up, and leaves
    // the name free for the next load, since tests look the downloader up by it. A failed
    // assertion here leaves this helper, not the calling test.
    ASSERT_TRUE(runUntil(
        [&] { return r.reports() > 0 && engine::GameObject::find("load_firstzip") == nullptr; }));
    EXPECT_EQ(r.reports(), 1);
  }

  // One entry per request for the pack, empty where no range was asked for. Comparing the whole
  // list therefore checks the number of requests too.
  std::vector<std::string> packRanges() const {
    std::vector<std::string> out;
    for (const auto& q : cdn_.requests())
      if (q.path == "/base/firstzip3.zab") out.push_back(q.range);
    return out;
  }
};

// Chunk lengths the chunking rule gives for these blocks: a chunk is closed
// after the block that brings it to `size` or more.
std::vector<size_t> expectedChunks(size_t first, const std::vector<size_t>& blocks, size_t size) {
  // With size 300000, blocks of 200000, 150000 and 100000 give 350000 and 100000: a block is not
  // split at the limit. If the last block closes a chunk, the list ends with a 0 for the empty
  // chunk opened after it.
  std::vector<size_t> chunks{first};
  for (size_t n : blocks) {
    chunks.back() += n;
    if (chunks.back() >= size) chunks.push_back(0);
  }
  return chunks;
}

// Stops at the first missing index, so a chunk behind a gap is not counted.
std::vector<size_t> chunkLengths(const fs::path& folder, int version) {
  std::vector<size_t> out;
  for (int k = 0;; ++k) {
    fs::path p = folder / ("QelTempFirstZipAB" + std::to_string(version) + "_" + std::to_string(k));
    if (!fs::exists(p)) return out;
    out.push_back(size_t(fs::file_size(p)));
  }
}

// Reads through a connection of its own, so it sees what has reached the file and not what Prefs
// holds in memory. The result is -1 when the file, the table or the key is missing, which keeps
// that apart from a stored 0.
int storedInt(const std::string& db, const std::string& key) {
  sqlite3* h = nullptr;
  int value = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT value FROM prefs WHERE key = ?1", -1, &st, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int(st, 0);
    }
    // Finalizing a null statement does nothing, and SQLite wants the handle closed even after a
    // failed open, so both calls run on every path.
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return value;
}

}  // namespace

TEST_F(FirstZipDownloadTest, FreshDownloadFillsChunksSwitchingOnlyAfterWholeBlocks) {
  const std::string pack = filler(3000000, 1);
  publishRaw(pack, 1);
  addFault("prefix=/base/firstzip3.zab,throttle=30000000");  // blocks smaller than a chunk
  const size_t chunkSize = 300000;
  LoadResult r;
  startLoad(r, chunkSize);
  finish(r);
  ASSERT_EQ(r.completes, 1);

  EXPECT_EQ(packRanges(), std::vector<std::string>{""});  // nothing held: no range
  EXPECT_TRUE(sameBytes(chunksJoined(), pack));
  size_t total = 0;
  for (size_t n : r.blocks) total += n;
  EXPECT_EQ(total, pack.size());
  // Every block lands whole in the chunk that was current when it arrived.
  EXPECT_EQ(chunkLengths(chunkFolder(), kVersion), expectedChunks(0, r.blocks, chunkSize));
  // Guards the comparison above: with three or more files the downloader has switched chunks at
  // least twice.
  EXPECT_GT(chunkLengths(chunkFolder(), kVersion).size(), 2u);
  // Reads block until data arrives and each is followed by one end-of-frame
  // wait: one block per frame, in consecutive frames.
  for (size_t i = 1; i < r.blockFrames.size(); ++i)
    EXPECT_EQ(r.blockFrames[i], r.blockFrames[i - 1] + 1) << i;
}

TEST_F(FirstZipDownloadTest, EveryChunkGoesToTheDeviceAsItComesAndIsFlushedWhenFinished) {
  // Chunks close at 6 steps or more, while the pack ends half a step past a whole number of them.
  // The tail does not fill a step and depends on the flush at the end.
  const std::string pack = filler(size_t(14.5 * double(WriteBehind::kStep)), 4);
  publishRaw(pack, 1);
  // Created before the load starts, so that the first writes already fall within its lifetime.
  testsupport::DevicePushes pushes;
  LoadResult r;
  startLoad(r, 6 * WriteBehind::kStep);
  finish(r);
  ASSERT_EQ(r.completes, 1);
  EXPECT_TRUE(sameBytes(chunksJoined(), pack));
  const auto lengths = chunkLengths(chunkFolder(), kVersion);
  ASSERT_GE(lengths.size(), 2u);
  for (size_t k = 0; k < lengths.size(); ++k)
    pushes.expectWrittenBehind(chunkPath(int(k)).string(), 0, int64_t(lengths[k]),
                               int64_t(HttpFirstZipWebRequestDownLoad::kBufferSize));
}

TEST_F(FirstZipDownloadTest, ServerThatStopsSendingFailsOnThe121stEmptyRead) {
  const std::string pack = filler(400000, 11);
  publishRaw(pack, 1);
  addFault("prefix=/base/firstzip3.zab,stall=100000:60");
  LoadResult r;
  auto d = startLoad(r, 1 << 20);
  // At 5 ms for each empty read, 121 of them take about 0.6 s, far below the minute that runUntil
  // allows.
  d->ReadTimeOutMs = 5;
  // Stops at the report itself. The extra frames that finish may run until the object is gone
  // would spoil the frame count checked at the end.
  ASSERT_TRUE(runUntil([&] { return r.reports() > 0; }));
  EXPECT_EQ(r.errors, std::vector<int>{2006});
  EXPECT_TRUE(log_.contains("下载超时"));
  // Every byte that came before the stall is on disk.
  size_t got = 0;
  for (size_t n : r.blocks) got += n;
  EXPECT_EQ(got, 100000u);
  EXPECT_TRUE(sameBytes(chunksJoined(), pack.substr(0, 100000)));
  // 121 empty reads, one per frame, after the last block.
  EXPECT_EQ(engine::time().frameCount - r.blockFrames.back(), 121);
}

TEST_F(FirstZipDownloadTest, ResumesAtTheSumOfTheChunksInTheLastChunkAndDropsStrayFiles) {
  const size_t chunkSize = 100000;
  const std::string pack = filler(chunkSize + 1000 + 5000 + 40000, 2);
  publishRaw(pack, 1);
  // Chunk 0 holds 101000 bytes and is already over the limit; chunk 1 holds 5000 and is still
  // open. The request must start at 106000, and the missing 40000 bytes go into chunk 1, making it
  // 45000.
  writeChunks(pack.substr(0, chunkSize + 6000), {chunkSize + 1000, 5000});
  // Leftovers that are not chunks of version 3 must neither count nor stay.
  writeFile(chunkPath(9, 2), filler(70000, 3));
  // Read as a number the index would be 7, but chunk 7 is named without the zero, so this is a
  // stray file.
  writeFile(chunkFolder() / "QelTempFirstZipAB3_07", "zero-padded index");
  writeFile(chunkFolder() / "notes.txt", "stray");
  writeFile(chunkFolder() / "sub/QelTempFirstZipAB3_5", "in a folder");

  LoadResult r;
  startLoad(r, chunkSize);
  finish(r);
  ASSERT_EQ(r.completes, 1);
  EXPECT_EQ(packRanges(),
            std::vector<std::string>{"bytes=" + std::to_string(chunkSize + 6000) + "-"});
  EXPECT_EQ(chunkLengths(chunkFolder(), kVersion),
            (std::vector<size_t>{chunkSize + 1000, 5000 + 40000}));
  EXPECT_TRUE(sameBytes(chunksJoined(), pack));
  std::vector<std::string> left;
  // The listing includes folders, so a surviving "sub" would show here. Its order is unspecified,
  // hence the sort.
  for (const auto& e : fs::directory_iterator(chunkFolder())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"QelTempFirstZipAB3_0", "QelTempFirstZipAB3_1"}));
}

TEST_F(FirstZipDownloadTest, HeldChunksThatCannotBeThePackAreDroppedAndNothingOutsideIsTouched) {
  const size_t chunkSize = 100000;
  const std::string pack = filler(chunkSize * 2 + 500, 4);
  publishRaw(pack, 1);
  const fs::path outside = dir_ / "outside";
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"chunk folder is a link",
       [&] {
         // The linked bytes are the right start of the pack, so resuming from them would still
         // give a correct result. What tells the difference is the empty range and the untouched
         // outside file.
         writeFile(outside / "QelTempFirstZipAB3_0", pack.substr(0, 1000));
         fs::create_directories(localRoot());
         fs::create_symlink(outside, chunkFolder());
       }},
      {"chunk file is a link",
       [&] {
         writeFile(outside / "QelTempFirstZipAB3_0", pack.substr(0, 1000));
         fs::create_directories(chunkFolder());
         fs::create_symlink(outside / "QelTempFirstZipAB3_0", chunkPath(0));
       }},
      {"a chunk is missing",
       [&] {
         writeChunks(pack.substr(0, chunkSize + 700), {chunkSize, 700});
         // Leaves chunks 0 and 2. Chunk 0 alone would be a valid start, yet the download is
         // expected to begin at the first byte and not at 100000.
         fs::rename(chunkPath(1), chunkPath(2));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself and not what it points to, so the outside folder needs its own
    // removal.
    fs::remove_all(persist());
    fs::remove_all(outside);
    cdn_.clearRequests();
    c.plant();
    const auto outsideBefore =
        fs::exists(outside) ? readFile(outside / "QelTempFirstZipAB3_0") : "";

    LoadResult r;
    startLoad(r, chunkSize);
    finish(r);
    ASSERT_EQ(r.completes, 1);
    EXPECT_EQ(packRanges(), std::vector<std::string>{""});  // from the first byte
    // The link has been replaced by a real folder, so the new chunks did not go through it.
    EXPECT_FALSE(fs::is_symlink(chunkFolder()));
    EXPECT_TRUE(sameBytes(chunksJoined(), pack));
    if (fs::exists(outside)) {
      EXPECT_EQ(readFile(outside / "QelTempFirstZipAB3_0"), outsideBefore);
    }
  }
}

TEST_F(FirstZipDownloadTest, StartResetsTheReleaseProgressOnDisk) {
  const std::string db = (dir_ / "prefs.sqlite").string();
  // A real database file, so that storedInt can look at it from outside Prefs.
  ASSERT_TRUE(engine::Prefs::open(db));
  engine::Prefs::setInt("QelTempFirstZipReleaseFileNum", 7);
  engine::Prefs::setInt("QelTempFirstZipReleaseSeekIndex", 9000);
  // Puts 7 and 9000 on disk first; the zeros read later can then come only from StartLoad.
  ASSERT_TRUE(engine::Prefs::save());
  publishRaw(filler(1000, 4), 1);

  LoadResult r;
  startLoad(r, 1 << 20);
  // On disk before a single frame ran, not just in memory.
  EXPECT_EQ(storedInt(db, "QelTempFirstZipReleaseFileNum"), 0);
  EXPECT_EQ(storedInt(db, "QelTempFirstZipReleaseSeekIndex"), 0);
  finish(r);
  // Closes the database before the fixture's destructor deletes the folder it lies in.
  engine::Prefs::close();
}

TEST_F(FirstZipDownloadTest, FailedTransfersKeepTheirBytesAndTheNextStartCompletesThePack) {
  struct Case {
    const char* name;
    const char* fault;
    bool changeNetwork;
    bool timeoutLine;  // a failure inside the transfer loop
  } cases[] = {
      {"connection dropped", "prefix=/base/firstzip3.zab,drop=250000,times=1", false, true},
      {"not found", "prefix=/base/firstzip3.zab,status=404,times=1", false, false},
      {"request timeout status", "prefix=/base/firstzip3.zab,status=408,times=1", false, false},
      {"network changed", "prefix=/base/firstzip3.zab,throttle=20000000,times=1", true, true},
  };
  const std::string pack = filler(1500000, 5);
  publishRaw(pack, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without held bytes, faults, requests or log lines from the one before.
    fs::remove_all(chunkFolder());
    cdn_.clearFaults();
    cdn_.clearRequests();
    log_.clear();
    engine_.application().setInternetReachability(engine::NetworkReachability::LocalAreaNetwork);
    if (*c.fault) addFault(c.fault);

    LoadResult r;
    startLoad(r, 200000);
    // Swaps the progress callback before a frame has run, so the first block already changes the
    // network type and the transfer has to notice it midway. The throttle keeps the pack from
    // arriving in a single block.
    if (c.changeNetwork)
      engine::GameObject::find("load_firstzip")
          ->getComponent<HttpFirstZipWebRequestDownLoad>()
          ->mHttpWebRequestProgressCallback = [this, &r](int n) {
        r.blocks.push_back(size_t(n));
        engine_.application().setInternetReachability(engine::NetworkReachability::CarrierData);
      };
    finish(r);
    // All four failures end in the same code; the log line is what separates those inside the
    // transfer loop from a refused status.
    EXPECT_EQ(r.errors, std::vector<int>{2006});
    EXPECT_TRUE(r.writeErrors.empty());
    EXPECT_EQ(log_.contains("下载超时"), c.timeoutLine);
    const std::string held = chunksJoined();
    // Whatever is held must be a beginning of the pack. For the 404 and 408 cases this also shows
    // that no error page was stored as pack data.
    EXPECT_TRUE(sameBytes(held, pack.substr(0, held.size())));
    if (c.timeoutLine) {
      EXPECT_GT(held.size(), 0u);
    }

    // The faults apply once and are used up, so with the network type restored the second start
    // meets a normal server and can complete from what was kept.
    engine_.application().setInternetReachability(engine::NetworkReachability::LocalAreaNetwork);
    LoadResult again;
    startLoad(again, 200000);
    finish(again);
    EXPECT_EQ(again.completes, 1);
    EXPECT_TRUE(sameBytes(chunksJoined(), pack));
  }
}

TEST_F(FirstZipDownloadTest, IgnoredRangeRestartsThePackFromItsFirstByte) {
  const std::string pack = filler(600000, 6);
  publishRaw(pack, 1);
  // What is held is wrong on purpose: appending the whole body after it, or
  // keeping any of it, shows in the result.
  writeChunks(filler(150000, 7), {100000, 50000});
  // The server ignores the range and sends the whole pack. The 150000 held bytes have to go before
  // the first new byte is written, and the restart is announced once.
  addFault("prefix=/base/firstzip3.zab,whole");
  LoadResult r;
  startLoad(r, 100000);
  finish(r);
  EXPECT_EQ(r.completes, 1);
  EXPECT_EQ(r.restarts, 1);
  EXPECT_EQ(packRanges(), std::vector<std::string>{"bytes=150000-"});
  EXPECT_TRUE(sameBytes(chunksJoined(), pack));
}

TEST_F(FirstZipDownloadTest, ReplyWithoutLengthIsReadToItsEnd) {
  const std::string pack = filler(700000, 8);
  publishRaw(pack, 1);
  // With no length to count against, the end of the stream is what marks the pack as complete.
  addFault("prefix=/base/firstzip3.zab,nolength");
  LoadResult r;
  startLoad(r, 1 << 20);
  finish(r);
  EXPECT_EQ(r.completes, 1);
  EXPECT_TRUE(sameBytes(chunksJoined(), pack));
}

TEST_F(FirstZipDownloadTest, PartialReplyAtAnotherOffsetFails) {
  const std::string pack = filler(20000, 9);
  httplib::Server server;
  // Answer every request with the same 206 from offset 0, whatever range it asks for.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // httplib cuts a handler's content to the ranges it parsed from the request. With the list
    // emptied, the body and the header go out as the handler set them.
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/firstzip3.zab", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-19999/20000");
    res.set_content(pack, "application/octet-stream");
  });
  // Binding before the thread starts gives the port number for the url; the loop below then waits
  // until the server is running.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // With 5000 bytes held the request asks for offset 5000, but the reply starts at 0. Appending it
  // would repeat the first 5000 bytes.
  writeChunks(pack.substr(0, 5000), {5000});

  LoadResult r;
  startLoad(r, 1 << 20, "http://127.0.0.1:" + std::to_string(port) + "/firstzip3.zab");
  finish(r);
  server.stop();
  // The thread uses the server and the pack by reference and must have ended before they go out of
  // scope; destroying a thread that was not joined would also end the program.
  serving.join();
  EXPECT_EQ(r.errors, std::vector<int>{2006});
  EXPECT_TRUE(sameBytes(chunksJoined(), pack.substr(0, 5000)));
}

TEST_F(FirstZipDownloadTest, HostileContentRangesFail) {
  const std::string pack = filler(20000, 9);
  std::string header;
  httplib::Server server;
  // The right bytes from offset 5000, under the Content-Range of each case.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/firstzip3.zab", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_header("Content-Range", header);
    res.set_content(pack.substr(5000), "application/octet-stream");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The body always runs from 5000 to 19999 of 20000 and would complete the pack, so the header
  // alone must cause the refusal. In turn: text after the total, a total ten times too large, an
  // end one byte short of the body, an end too large for 64 bits, and a wrong unit with no end or
  // total.
  const char* cases[] = {"bytes 5000-19999/20000x", "bytes 5000-19999/200000",
                         "bytes 5000-19998/20000", "bytes 5000-99999999999999999999/20000",
                         "Xbytes 5000-"};
  for (const char* value : cases) {
    SCOPED_TRACE(value);
    // The handler reads this string by reference on the server's thread, so it changes only
    // between loads, when no request is being answered.
    header = value;
    writeChunks(pack.substr(0, 5000), {5000});
    LoadResult r;
    startLoad(r, 1 << 20, "http://127.0.0.1:" + std::to_string(port) + "/firstzip3.zab");
    finish(r);
    EXPECT_EQ(r.errors, std::vector<int>{2006});
    // Exactly the 5000 held bytes remain: nothing of the refused body was appended and nothing
    // held was dropped.
    EXPECT_TRUE(sameBytes(chunksJoined(), pack.substr(0, 5000)));
  }
  server.stop();
  serving.join();
}

TEST_F(FirstZipDownloadTest, FullStorageWhenOpeningTheNextChunkIsAWriteError) {
  const fs::path mount = dir_ / "small";
  fs::create_directories(mount);
  // The root, the two folders and chunk 0 use every inode: chunk 1 cannot be created.
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=8m,nr_inodes=4") != 0)
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  fs::create_directories(mount / "Res1.0.0/TempFirstZabFile");
  const std::string pack = filler(500000, 10);
  publishRaw(pack, 1);

  LoadResult r;
  auto* go = engine::GameObject::create("load_firstzip");
  // Built by hand because startLoad always points LocalRoot at the persistent folder, and this
  // load has to write to the small mount.
  auto* d = go->addComponent<HttpFirstZipWebRequestDownLoad>();
  d->LocalRoot = mount.string();
  // Any block of 1000 bytes or more fills chunk 0 at once and makes the downloader open chunk 1,
  // for which no inode is left.
  d->mTempFileSize = 1000;
  d->mHttpWebRequestCompleteCallback = [&r] { ++r.completes; };
  d->mHttpWebRequestErrorCallback = [&r](int c) { r.errors.push_back(c); };
  d->mHttpWebWriteErrorCallback = [&r](int c) { r.writeErrors.push_back(c); };
  d->mHttpWebRequestProgressCallback = [&r](int n) { r.blocks.push_back(size_t(n)); };
  d->StartLoad(root() + "/firstzip3.zab", kVersion);
  finish(r);
  const fs::path chunk0 = mount / "Res1.0.0/TempFirstZabFile/QelTempFirstZipAB3_0";
  // Read before the unmount, because the contents of a tmpfs vanish with it.
  const std::string held = readFile(chunk0);
  ::umount(mount.c_str());

  // A storage failure goes to the write callback with its own code, and the network error callback
  // stays silent.
  EXPECT_EQ(r.writeErrors, std::vector<int>{2007});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(log_.contains("下载超时"));
  // The block that filled the chunk was written whole before the next file was opened, so its
  // bytes are kept although the load failed.
  EXPECT_GE(held.size(), 1000u);
  EXPECT_TRUE(sameBytes(held, pack.substr(0, held.size())));
  EXPECT_TRUE(
      r.blocks.empty());  // the block that filled chunk 0 is reported only once written through
}
