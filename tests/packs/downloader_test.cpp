/*
 * Downloads packs over HTTP and checks which callback fires, what the temporary pack holds
 * afterwards and whether a later run can resume from it. Each test sets up a server and perhaps a
 * held part of the pack, then calls Download::run, which pumps frames until a callback reports an
 * end or the component is gone. The fixture's CDN server can be slowed or stalled through faults.
 * Tests that need wrong headers run an httplib server of their own.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "engine/core/log.h"
#include "pack_env.h"
#include "packs/HttpZipWebRequestDownLoad.h"
#include "support/device_pushes.h"

using namespace packtest;
using tooltest::readFile;
using tooltest::writeFile;

namespace {

// Runs one StartLoad and records every callback.
struct Download {
  explicit Download(PackEnv& env) : env_(env) {}

  // Returns the first final callback as text, such as "complete" or "error:2013", or "" if the
  // component vanished without one. `onProgress` runs inside the progress callback, so it can
  // disturb a transfer midway.
  std::string run(const std::string& url, int version = 7,
                  std::function<void(HttpZipWebRequestDownLoad&, int)> onProgress = nullptr) {
    auto* go = engine::GameObject::create("load_zip");
    loader = go->addComponent<HttpZipWebRequestDownLoad>();
    loader->LocalRoot = env_.persistent.string();
    loader->RequestTimeOut = 300;
    loader->ReadTimeOutMs = readTimeoutMs;
    loader->mHttpWebRequestCompleteCallback = [this] { results.push_back("complete"); };
    loader->mHttpWebRequestErrorCallback = [this](int c) {
      // Read inside the callback because the component destroys its object soon afterwards.
      seekAtError = loader->TempSeekIndex();
      results.push_back("error:" + std::to_string(c));
    };
    loader->mHttpWebWriteErrorCallback = [this](int c) {
      results.push_back("write:" + std::to_string(c));
    };
    loader->mHttpWebRequestProgressCallback = [this, onProgress](int n) {
      received += n;
      if (onProgress) onProgress(*loader, n);
    };
    loader->StartLoad(url, version);
    // Taken before any frame runs, so it is the resume position and not yet moved by received
    // data.
    startOffset = loader->TempSeekIndex();
    // Turns false when the component is destroyed. Without it, a loader destroyed before any
    // callback would keep the loop going until its time limit.
    engine::Ref<HttpZipWebRequestDownLoad> alive(loader);
    env_.runUntil([&] { return !results.empty() || !alive; });
    // Let the component finish and destroy its object, then make sure nothing else arrives.
    env_.engine.run({.maxFrames = 10, .maxSeconds = 0, .until = {}});
    return results.empty() ? "" : results.front();
  }

  PackEnv& env_;
  // Use only while run() is pumping frames; the object is expected to be gone when it returns.
  HttpZipWebRequestDownLoad* loader = nullptr;
  std::vector<std::string> results;
  int64_t received = 0;
  int64_t startOffset = 0;
  int64_t seekAtError = 0;
  int readTimeoutMs = 20;
};

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pack_ = pattern(150000, 7);
    writeFile(env_.cdn / "res/zip7.zab", pack_);
    std::string error;
    ASSERT_TRUE(server_.start(error)) << error;
    url_ = server_.baseUrl() + "/res/zip7.zab";
  }
  std::string held() { return readFile(env_.tempPack(7)); }

  // Declared before the server, which takes its root folder from it.
  PackEnv env_;
  std::string pack_;
  engine::CdnServer server_{{.root = env_.cdn.string()}};
  std::string url_;
};

}  // namespace

TEST_F(DownloaderTest, DownloadsFromScratchOrResumesFromTheHeldLength) {
  // -1 stands for no temporary file at all and counts as offset 0 below. With 400 held, 149600 of
  // the 150000 bytes must arrive.
  for (int heldBytes : {-1, 400}) {
    SCOPED_TRACE(heldBytes);
    fs::remove_all(env_.localRoot());
    server_.clearRequests();
    if (heldBytes > 0) writeFile(env_.tempPack(7), pack_.substr(0, size_t(heldBytes)));
    Download d(env_);
    EXPECT_EQ(d.run(url_), "complete");
    EXPECT_EQ(d.results.size(), 1u);
    EXPECT_EQ(d.startOffset, std::max(heldBytes, 0));
    EXPECT_EQ(d.received, int64_t(pack_.size()) - std::max(heldBytes, 0));
    EXPECT_EQ(held(), pack_);
    EXPECT_EQ(engine::GameObject::find("load_zip"), nullptr);
    auto log = server_.requests();
    // A single request per run: the length is not probed first, and the held bytes appear only in
    // its Range header.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].range, heldBytes > 0 ? "bytes=400-" : "");
  }
}

TEST_F(DownloaderTest, WrittenBytesGoToTheDeviceAMiBAtATimeAndTheEndIsFlushed) {
  // Several steps' worth, from scratch and resumed from a held part that is not on a step.
  const std::string pack = pattern(size_t(5.5 * double(WriteBehind::kStep)), 3);
  writeFile(env_.cdn / "res/zip7.zab", pack);
  for (int64_t heldBytes : {int64_t(0), int64_t(1234567)}) {
    SCOPED_TRACE(heldBytes);
    fs::remove_all(env_.localRoot());
    if (heldBytes > 0) writeFile(env_.tempPack(7), pack.substr(0, size_t(heldBytes)));
    // Made after the held part is written and before the download starts, so it covers the
    // download alone.
    testsupport::DevicePushes pushes;
    Download d(env_);
    ASSERT_EQ(d.run(url_), "complete");
    EXPECT_EQ(held(), pack);
    pushes.expectWrittenBehind(env_.tempPack(7).string(), heldBytes, int64_t(pack.size()),
                               int64_t(HttpZipWebRequestDownLoad::kBufferSize));
  }
}

TEST_F(DownloaderTest, RefusedStatusesFailOnceWithLoadError) {
  struct Case {
    const char* what;
    std::string url;
    int heldBytes;
  };
  // The 416 case holds 200000 bytes of a 150000-byte pack, so the range it asks for starts past
  // the end.
  const Case cases[] = {
      {"404", server_.baseUrl() + "/res/missing.zab", 0},
      {"416: held more than the server has", url_, 200000},
      {"connection refused", "http://127.0.0.1:1/zip7.zab", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_.localRoot());
    if (c.heldBytes) writeFile(env_.tempPack(7), pattern(size_t(c.heldBytes), 1));
    Download d(env_);
    EXPECT_EQ(d.run(c.url), "error:2013");
    EXPECT_EQ(d.results.size(), 1u);
    // The offset already reads -1 when the error callback runs.
    EXPECT_EQ(d.seekAtError, -1);
    EXPECT_EQ(engine::GameObject::find("load_zip"), nullptr);
    if (c.heldBytes) {
      // A refusal leaves the held part at its full length, neither cut nor deleted.
      EXPECT_EQ(fs::file_size(env_.tempPack(7)), size_t(c.heldBytes));
    }
  }
}

TEST_F(DownloaderTest, NetworkChangeMidTransferFailsAndKeepsTheBytes) {
  // Slowed so that the transfer is still under way when the first progress callback changes the
  // network.
  server_.addFault({.prefix = "/", .throttle = 400000});
  Download d(env_);
  auto flip = [&](HttpZipWebRequestDownLoad&, int) {
    engine::app().setInternetReachability(engine::NetworkReachability::CarrierData);
  };
  EXPECT_EQ(d.run(url_, 7, flip), "error:2013");
  EXPECT_EQ(d.results.size(), 1u);
  std::string part = held();
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), pack_.size());
  // What was kept must be an exact prefix of the pack, since the next run continues from its
  // length.
  EXPECT_EQ(part, pack_.substr(0, part.size()));

  server_.clearFaults();
  Download again(env_);
  EXPECT_EQ(again.run(url_), "complete");
  EXPECT_EQ(again.startOffset, int64_t(part.size()));
  EXPECT_EQ(held(), pack_);
}

TEST_F(DownloaderTest, EmptyReadsFailOnlyWhenConsecutive) {
  // Data arrives slower than the read time-out, so empty reads come between blocks; each
  // block resets the count, and the transfer completes.
  server_.addFault({.prefix = "/", .throttle = 150000});
  Download slow(env_);
  slow.readTimeoutMs = 5;
  EXPECT_EQ(slow.run(url_), "complete");
  EXPECT_EQ(held(), pack_);

  // A server that goes silent without closing is given up after 121 empty reads in a row.
  fs::remove_all(env_.localRoot());
  server_.clearFaults();
  server_.addFault({.prefix = "/", .stallAfter = 1000, .stallSeconds = 600});
  engine::LogCapture log;
  Download stalled(env_);
  // At 5 ms per read, 121 empty reads take about 0.6 seconds, far less than the 600-second stall,
  // so the loader gives up and not the server.
  stalled.readTimeoutMs = 5;
  EXPECT_EQ(stalled.run(url_), "error:2013");
  EXPECT_TRUE(log.contains("no data for too long"));
  EXPECT_EQ(held(), pack_.substr(0, 1000));
}

TEST_F(DownloaderTest, WriteFailureReportsWriteErrorOnly) {
  // A file where the temporary folder should be: nothing can be written.
  writeFile(env_.localRoot() / "TempZabFile", "in the way");
  Download d(env_);
  EXPECT_EQ(d.run(url_), "write:2014");
  // The general error callback must stay silent when the write callback has reported.
  EXPECT_EQ(d.results.size(), 1u);
  EXPECT_EQ(engine::GameObject::find("load_zip"), nullptr);
}

TEST_F(DownloaderTest, PartialReplyFromTheWrongOffsetIsRefused) {
  // A server that answers every range with bytes from offset 0 but calls it partial.
  httplib::Server liar;
  liar.Get("/zip7.zab", [&](const httplib::Request& req, httplib::Response& res) {
    // httplib would cut the body to the requested range by itself. With the ranges cleared, the
    // body and header go out as set here.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 206;
    // The range 0-149599 matches the 149600 bytes sent, so the wrong start is the only thing to
    // refuse.
    res.set_header("Content-Range", "bytes 0-" + std::to_string(pack_.size() - 401) + "/" +
                                        std::to_string(pack_.size()));
    res.set_content(pack_.substr(0, pack_.size() - 400), "application/octet-stream");
  });
  int port = liar.bind_to_any_port("127.0.0.1");
  std::thread t([&] { liar.listen_after_bind(); });
  while (!liar.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  writeFile(env_.tempPack(7), pack_.substr(0, 400));
  Download d(env_);
  EXPECT_EQ(d.run("http://127.0.0.1:" + std::to_string(port) + "/zip7.zab"), "error:2013");
  EXPECT_EQ(held(), pack_.substr(0, 400));  // nothing was written at the wrong place
  liar.stop();
  t.join();
}

TEST_F(DownloaderTest, HostileContentRangesAreRefused) {
  // The right bytes from offset 400, under the Content-Range of each case.
  const std::string size = std::to_string(pack_.size());
  const std::string end = std::to_string(pack_.size() - 1);
  std::string header;
  httplib::Server server;
  // `header` is captured by reference, so each reply carries the value set for the current case.
  server.Get("/zip7.zab", [&](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 206;
    res.set_header("Content-Range", header);
    res.set_content(pack_.substr(400), "application/octet-stream");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/zip7.zab";

  // With 150000 bytes the accepted value is "bytes 400-149999/150000". The added "0" claims a
  // total of 1500000, and the end 149998 announces 149599 bytes while 149600 are sent. 400-399
  // ends before it starts, and the 23-digit end does not fit in 64 bits.
  const std::pair<std::string, std::string> cases[] = {
      {"bytes 400-" + end + "/" + size, "complete"},
      {"bytes +400-" + end + "/" + size, "error:2013"},
      {"xbytes 400-" + end + "/" + size, "error:2013"},
      {"bytes 400-", "error:2013"},
      {"bytes 400-" + end + "/" + size + " junk", "error:2013"},
      {"bytes 400-" + end + "/" + size + "0", "error:2013"},  // a longer resource
      {"bytes 400-" + std::to_string(pack_.size() - 2) + "/" + size, "error:2013"},  // length
      {"bytes 400-399/" + size, "error:2013"},
      {"bytes 400-99999999999999999999999/" + size, "error:2013"},
  };
  for (const auto& [value, result] : cases) {
    SCOPED_TRACE(value);
    header = value;
    // Written anew for each case because a completed download leaves the whole pack there.
    writeFile(env_.tempPack(7), pack_.substr(0, 400));
    Download d(env_);
    EXPECT_EQ(d.run(url), result);
    const std::string expected = result == "complete" ? pack_ : pack_.substr(0, 400);
    // Compared with == so that a failure prints the length and not the pack's bytes.
    EXPECT_TRUE(held() == expected) << "the temporary pack holds " << held().size() << " bytes";
  }
  server.stop();
  t.join();
}

TEST_F(DownloaderTest, DestroyedMidTransferCallsNothing) {
  server_.addFault({.prefix = "/", .throttle = 100000});
  Download d(env_);
  // Destroys the loader's object from within its own callback, with the transfer still running.
  auto kill = [&](HttpZipWebRequestDownLoad& loader, int) { engine::destroy(loader.gameObject()); };
  // An empty result means that run() ended because the component was gone and no final callback
  // had fired.
  EXPECT_EQ(d.run(url_, 7, kill), "");
  EXPECT_TRUE(d.results.empty());
  EXPECT_EQ(engine::GameObject::find("load_zip"), nullptr);
}
