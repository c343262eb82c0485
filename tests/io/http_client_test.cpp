#include "engine/io/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "test_server.h"

namespace {

using engine::HttpError;
using engine::HttpReadStatus;
using engine::HttpRequest;

// Reads the whole body; returns the final status.
HttpReadStatus readAll(HttpRequest& req, std::string& out, size_t chunk = 4096) {
  std::vector<char> buf(chunk);
  for (;;) {
    auto r = req.read(buf.data(), buf.size());
    if (r.status != HttpReadStatus::Data) return r.status;
    EXPECT_GT(r.bytes, 0u);
    EXPECT_LE(r.bytes, buf.size());
    out.append(buf.data(), r.bytes);
  }
}

long residentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

class HttpClientTest : public ::testing::Test {
 protected:
  iotest::TestServer server;
};

TEST_F(HttpClientTest, RepliesOfAnyStatusAreReadable) {
  struct Case {
    std::string path;
    long status;
    int64_t length;
    std::string body;
  } cases[] = {
      {"/hello", 200, 5, "hello"},
      {"/missing", 404, 8, "not here"},
      {"/chunked", 200, -1, "012345678901234567890123456789"},
  };
  for (const auto& c : cases) {
    HttpRequest req(server.url(c.path));
    req.setTimeout(5000);
    ASSERT_EQ(req.send(), HttpError::None) << c.path << " " << req.error();
    EXPECT_EQ(req.statusCode(), c.status) << c.path;
    EXPECT_EQ(req.contentLength(), c.length) << c.path;
    std::string body;
    EXPECT_EQ(readAll(req, body, 7), HttpReadStatus::End) << c.path;
    EXPECT_EQ(body, c.body) << c.path;
    // The end stays the end.
    char b;
    EXPECT_EQ(req.read(&b, 1).status, HttpReadStatus::End);
  }
}

TEST_F(HttpClientTest, FailuresToObtainAReply) {
  HttpRequest refused("http://127.0.0.1:" + std::to_string(iotest::closedPort()) + "/");
  EXPECT_EQ(refused.send(), HttpError::ConnectionError);
  EXPECT_FALSE(refused.error().empty());

  HttpRequest slow(server.url("/slow"));
  slow.setTimeout(300);
  EXPECT_EQ(slow.send(), HttpError::Timeout);

  HttpRequest local("file:///etc/hostname");
  EXPECT_EQ(local.send(), HttpError::InvalidRequest);
}

TEST_F(HttpClientTest, RangedRequestGetsThePartialReply) {
  HttpRequest req(server.url("/data"));
  req.setRangeFrom(400);
  ASSERT_EQ(req.send(), HttpError::None);
  EXPECT_EQ(iotest::TestServer::lastRange, "bytes=400-");
  EXPECT_EQ(req.statusCode(), 206);
  EXPECT_EQ(req.contentLength(), 600);
  EXPECT_EQ(req.header("content-range").value_or(""), "bytes 400-999/1000");
  std::string body;
  EXPECT_EQ(readAll(req, body), HttpReadStatus::End);
  ASSERT_EQ(body.size(), 600u);
  for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(body[i], iotest::bodyByte(400 + i)) << i;
}

TEST_F(HttpClientTest, NoRangeHeaderFromOffsetZero) {
  HttpRequest req(server.url("/data"));
  req.setRangeFrom(0);
  ASSERT_EQ(req.send(), HttpError::None);
  EXPECT_EQ(iotest::TestServer::lastRange, "");
  EXPECT_EQ(req.statusCode(), 200);
  EXPECT_EQ(req.contentLength(), 1000);
}

TEST_F(HttpClientTest, StalledServerGivesReadTimeOutsThenAbort) {
  HttpRequest req(server.url("/stall"));
  req.setReadTimeout(300);
  ASSERT_EQ(req.send(), HttpError::None);
  std::string got;
  char buf[4096];
  // The first 100 bytes come at once (a busy machine may still time out a read before them).
  for (int attempts = 0; got.size() < 100 && attempts < 100; ++attempts) {
    auto r = req.read(buf, sizeof buf);
    ASSERT_TRUE(r.status == HttpReadStatus::Data || r.status == HttpReadStatus::Timeout);
    got.append(buf, r.bytes);
  }
  EXPECT_EQ(got, std::string(100, 'x'));
  EXPECT_EQ(req.read(buf, sizeof buf).status, HttpReadStatus::Timeout);  // still usable
  req.abort();
  EXPECT_EQ(req.read(buf, sizeof buf).status, HttpReadStatus::Aborted);
}

TEST_F(HttpClientTest, AbortFromAnotherThreadWakesABlockedRead) {
  HttpRequest req(server.url("/stall"));
  req.setReadTimeout(0);
  ASSERT_EQ(req.send(), HttpError::None);
  char buf[4096];
  size_t got = 0;
  while (got < 100) {
    auto r = req.read(buf, sizeof buf);
    ASSERT_EQ(r.status, HttpReadStatus::Data);
    got += r.bytes;
  }
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    req.abort();
  });
  EXPECT_EQ(req.read(buf, sizeof buf).status, HttpReadStatus::Aborted);
  aborter.join();
}

TEST_F(HttpClientTest, TruncatedBodyIsAnError) {
  HttpRequest req(server.url("/short"));
  ASSERT_EQ(req.send(), HttpError::None);
  EXPECT_EQ(req.contentLength(), 1000);
  std::string body;
  EXPECT_EQ(readAll(req, body), HttpReadStatus::Error);
  EXPECT_EQ(body, std::string(100, 'y'));
}

TEST_F(HttpClientTest, LargeBodyStreamsWithBoundedMemory) {
  const uint64_t size = 400ull * 1024 * 1024;
  HttpRequest req(server.url("/big/" + std::to_string(size)));
  req.setBufferLimit(256 * 1024);
  ASSERT_EQ(req.send(), HttpError::None);
  EXPECT_EQ(req.contentLength(), static_cast<int64_t>(size));
  long rssBefore = residentKiB();
  std::vector<char> buf(2048000);
  uint64_t total = 0;
  bool same = true;
  for (;;) {
    auto r = req.read(buf.data(), buf.size());
    if (r.status != HttpReadStatus::Data) {
      EXPECT_EQ(r.status, HttpReadStatus::End);
      break;
    }
    // Spot checks keep the test quick.
    same = same && buf[0] == iotest::bodyByte(total) &&
           buf[r.bytes - 1] == iotest::bodyByte(total + r.bytes - 1);
    total += r.bytes;
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(total, size);
  EXPECT_LE(req.peakBuffered(), 256u * 1024 + 64 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer keeps freed memory in quarantine, which would blur this figure.)
  EXPECT_LT(residentKiB() - rssBefore, 64 * 1024) << "the body was held in memory";
#else
  (void)rssBefore;
#endif
}

TEST_F(HttpClientTest, SmallReadsOfAFastBodyKeepTheBufferCapped) {
  // The server outruns a reader taking 4 KiB at a time: the client must pause, not hoard.
  const uint64_t size = 48ull * 1024 * 1024;
  HttpRequest req(server.url("/big/" + std::to_string(size)));
  req.setBufferLimit(64 * 1024);
  ASSERT_EQ(req.send(), HttpError::None);
  std::vector<char> buf(4096);
  uint64_t total = 0;
  bool same = true;
  for (;;) {
    auto r = req.read(buf.data(), buf.size());
    if (r.status != HttpReadStatus::Data) {
      EXPECT_EQ(r.status, HttpReadStatus::End);
      break;
    }
    for (size_t i = 0; i < r.bytes; ++i) same = same && buf[i] == iotest::bodyByte(total + i);
    total += r.bytes;
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(total, size);
  EXPECT_GT(req.peakBuffered(), 0u);
  EXPECT_LE(req.peakBuffered(), 64u * 1024 + 64 * 1024);
}

// A reader that comes back every few frames (the pack downloader reads every other frame at
// 30 fps), with or without taking in what has arrived between its reads. While it is away
// the body piles up in the client and the connection; a read then returns a full buffer of
// it, not only the piece held back from the last read.
TEST_F(HttpClientTest, AReaderThatComesBackLaterGetsFullBuffers) {
  const uint64_t size = 12ull * 1024 * 1024;
  const size_t n = 1024 * 1024;
  for (bool receiveBetween : {false, true}) {
    SCOPED_TRACE(receiveBetween);
    HttpRequest req(server.url("/big/" + std::to_string(size)));
    req.setBufferLimit(n);
    ASSERT_EQ(req.send(), HttpError::None);
    std::vector<char> buf(n);
    uint64_t total = 0;
    int reads = 0, full = 0;
    bool same = true;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      if (receiveBetween) {
        req.receive();
        EXPECT_LE(req.peakBuffered(), n + 64 * 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
      auto r = req.read(buf.data(), buf.size());
      if (r.status != HttpReadStatus::Data) {
        EXPECT_EQ(r.status, HttpReadStatus::End);
        break;
      }
      for (size_t i = 0; i < r.bytes; i += 997)
        same = same && buf[i] == iotest::bodyByte(total + i);
      same = same && buf[r.bytes - 1] == iotest::bodyByte(total + r.bytes - 1);
      total += r.bytes;
      ++reads;
      full += r.bytes == n;
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(total, size);
    // Only the read that ends the body may come short (and one more on a busy machine).
    EXPECT_GE(full, reads - 2) << total / reads << " bytes per read";
    req.receive();  // after the end: nothing to take, nothing breaks
    char b;
    EXPECT_EQ(req.read(&b, 1).status, HttpReadStatus::End);
  }
}

}  // namespace
