/*
 * Runs the CDN server on the loopback address over a temporary folder and checks its replies with
 * a real HTTP client. The fixture fills the folder and starts the server before each test; get()
 * fetches one path and gathers what arrived, even from a broken transfer, while fault() adds a
 * rule that makes the server misbehave. Tests add their faults first, then fetch and compare the
 * body with a slice of content_. The control endpoint and the fault parser are covered too, and
 * both take the same text form as fault().
 */
#include "engine/io/cdn_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "tool_runner.h"

using tooltest::TempDir;
using tooltest::writeFile;

namespace {

struct Reply {
  bool complete = false;  // the whole body arrived and the transfer ended cleanly
  int status = 0;
  httplib::Headers headers;
  std::string body;
};

class CdnServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_.resize(200000);
    // The first term alone repeats every 256 bytes. Mixing in i >> 9 alters the pattern every 512
    // bytes, so a long slice read 256 or 512 bytes off still compares unequal.
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = char((i * 131) ^ (i >> 9));
    writeFile(dir_.path() / "res/zip7.zab", content_);
    writeFile(dir_.path() / "res/zipversion.dis", "7|200000|3");
    writeFile(dir_.path() / "1.0.0/Config.json", "{}");
    writeFile(dir_.path() / "empty.bin", "");
    std::string error;
    ASSERT_TRUE(server_.start(error)) << error;
  }

  // Opens a new client for each call, so a connection broken by one fault cannot affect the next
  // request. An empty range sends no Range header at all.
  Reply get(const std::string& path, const std::string& range = "", int readTimeout = 30) {
    httplib::Client cli("127.0.0.1", server_.port());
    cli.set_read_timeout(readTimeout, 0);
    httplib::Headers headers;
    if (!range.empty()) headers.emplace("Range", range);
    Reply r;
    // Status, headers and body are stored from the callbacks as they arrive: when the transfer
    // breaks off, the result holds an error and no response to read them from.
    auto res = cli.Get(
        path, headers,
        [&](const httplib::Response& resp) {
          r.status = resp.status;
          r.headers = resp.headers;
          return true;
        },
        [&](const char* data, size_t n) {
          r.body.append(data, n);
          return true;
        });
    r.complete = bool(res);
    return r;
  }

  void fault(const std::string& spec) {
    std::string error;
    ASSERT_TRUE(server_.addFaults(spec, error)) << error;
  }

  TempDir dir_;
  std::string content_;
  // Declared after dir_ because its initializer reads dir_.path(). It is also destroyed first,
  // while the folder still exists.
  engine::CdnServer server_{{.root = dir_.path().string()}};
};

// A missing header and an empty one both give "", which lets the tests expect "" for a header that
// must not be sent.
std::string header(const Reply& r, const std::string& key) {
  auto it = r.headers.find(key);
  return it == r.headers.end() ? "" : it->second;
}

}  // namespace

TEST_F(CdnServerTest, ServesFilesAndRangesAndIgnoresTheQuery) {
  struct Case {
    const char* path;
    const char* range;
    int status;
    // The range in the request includes its last byte, this slice does not: "bytes=10-19" is from
    // 10 to 20, ten bytes, and "bytes=-5" is the last five, 199995 to 200000.
    size_t from, to;  // expected slice of the pack, [from, to)
    const char* contentRange;
  };
  const Case cases[] = {
      {"/res/zip7.zab?=1712345678.25", "", 200, 0, 200000, ""},
      {"/res/zip7.zab?=1.5", "bytes=400-", 206, 400, 200000, "bytes 400-199999/200000"},
      {"/res/zip7.zab", "bytes=10-19", 206, 10, 20, "bytes 10-19/200000"},
      {"/res/zip7.zab", "bytes=-5", 206, 199995, 200000, "bytes 199995-199999/200000"},
      {"/res/zip7.zab", "bytes=199999-", 206, 199999, 200000, "bytes 199999-199999/200000"},
      {"/res/zip7.zab", "bytes=200000-", 416, 0, 0, "bytes */200000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.range);
    Reply r = get(c.path, c.range);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Range"), c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(r.body, content_.substr(c.from, c.to - c.from));
      EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.to - c.from));
    }
  }
  EXPECT_EQ(get("/res/zipversion.dis?=3").body, "7|200000|3");
  Reply empty = get("/empty.bin");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(header(empty, "Content-Length"), "0");

  // The log keeps requests in order of arrival, so entries 0 and 1 are the first two cases above.
  // Path and query are stored apart, and the query loses its "?".
  auto log = server_.requests();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].path, "/res/zip7.zab");
  EXPECT_EQ(log[0].query, "=1712345678.25");
  EXPECT_EQ(log[1].range, "bytes=400-");
}

TEST_F(CdnServerTest, NeverServesOutsideItsRoot) {
  writeFile(dir_.path().parent_path() / (dir_.path().filename().string() + "_secret"), "no");
  // Covers an absent file, a folder, and ways to climb out: plain dots, dots written as %2e and
  // backslashes written as %5c. All get the same 404.
  for (const char* path : {"/missing", "/res", "/res/../../etc/passwd", "/%2e%2e/etc/passwd",
                           "/res%5c..%5czip7.zab"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path).status, 404);
  }
}

TEST_F(CdnServerTest, DropClosesTheConnectionAfterTheGivenBodyBytes) {
  // The prefix is compared as plain text, not by folder: "/res/zip" covers /res/zip7.zab.
  fault("prefix=/res/zip,drop=5000");
  for (const char* range : {"", "bytes=400-"}) {
    SCOPED_TRACE(range);
    Reply r = get("/res/zip7.zab", range);
    EXPECT_FALSE(r.complete);
    // The 5000 bytes count from the start of the reply, not of the file: with "bytes=400-" the
    // client receives bytes 400 to 5399.
    size_t from = *range ? 400 : 0;
    EXPECT_EQ(r.body, content_.substr(from, 5000));
  }
  // Other paths are untouched.
  EXPECT_TRUE(get("/res/zipversion.dis").complete);
}

TEST_F(CdnServerTest, StallSendsNothingAfterTheGivenBytesAndStopEndsIt) {
  // Sends 3000 bytes, then stays silent for 600 seconds, far longer than the client's timeout or
  // any acceptable wait in stop().
  fault("prefix=/,stall=3000:600");
  Reply r = get("/res/zip7.zab", "", 1);  // the client gives up after a second of silence
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.body, content_.substr(0, 3000));
  server_.stop();  // must not wait for the stall to pass
  EXPECT_FALSE(server_.running());
}

TEST_F(CdnServerTest, WholeAnswersRangedRequestsWithTheWholeFile) {
  fault("whole");
  Reply r = get("/res/zip7.zab", "bytes=400-");
  EXPECT_TRUE(r.complete);
  // Status 200 without Content-Range is how a resuming client learns that its range was ignored
  // and that the body starts at byte 0, not at 400.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Range"), "");
  EXPECT_EQ(r.body, content_);
}

TEST_F(CdnServerTest, ForcedStatusAppliesToItsPrefixOnly) {
  fault("prefix=/res/zipversion.dis,status=503");
  fault("prefix=/1.0.0,status=404");
  EXPECT_EQ(get("/res/zipversion.dis?=1").status, 503);
  EXPECT_EQ(get("/1.0.0/Config.json").status, 404);
  EXPECT_EQ(get("/res/zip7.zab", "bytes=0-0").status, 206);
}

TEST_F(CdnServerTest, ThrottledAndLengthlessRepliesStillDeliverEveryByte) {
  fault("prefix=/res/zip7.zab,throttle=2000000");
  Reply slow = get("/res/zip7.zab", "bytes=100-");
  EXPECT_TRUE(slow.complete);
  EXPECT_EQ(slow.body, content_.substr(100));

  // The throttle fault for this prefix is still set, so the new one has to take effect in spite of
  // it.
  fault("prefix=/res/zip7.zab,nolength");
  for (const char* range : {"", "bytes=400-"}) {
    SCOPED_TRACE(range);
    Reply r = get("/res/zip7.zab", range);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(header(r, "Content-Length"), "");
    EXPECT_EQ(r.body, content_.substr(*range ? 400 : 0));
  }
}

TEST_F(CdnServerTest, TimesLimitsAFaultToItsFirstRequests) {
  // Each matching request uses up one of the two times. The third is served normally, and the
  // spent fault has left the list.
  fault("prefix=/res,drop=10,times=2");
  EXPECT_FALSE(get("/res/zip7.zab").complete);
  EXPECT_FALSE(get("/res/zip7.zab").complete);
  EXPECT_TRUE(get("/res/zip7.zab").complete);
  EXPECT_TRUE(server_.faults().empty());
}

TEST_F(CdnServerTest, ControlEndpointSetsListsAndClearsFaults) {
  httplib::Client cli("127.0.0.1", server_.port());
  auto bad = cli.Post("/__faults", "drop=x", "text/plain");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // One fault per line. Listing them gives back the same text in the same order, so a saved list
  // can be posted again.
  auto set = cli.Post("/__faults", "prefix=/res,status=500\nprefix=/1.0.0,whole\n", "text/plain");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  EXPECT_EQ(get("/res/zip7.zab").status, 500);
  auto list = cli.Get("/__faults");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, "prefix=/res,status=500\nprefix=/1.0.0,whole\n");

  auto cleared = cli.Delete("/__faults");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->body, "");
  EXPECT_EQ(get("/res/zip7.zab").status, 200);
}

TEST(CdnFaultText, ParsesEveryKeyAndRefusesNonsense) {
  std::string error;
  auto f = engine::CdnFault::parse(
      "prefix=/a,drop=5,stall=7:1.5,whole,status=404,throttle=100,nolength,times=3", error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->prefix, "/a");
  EXPECT_EQ(f->dropAfter, 5);
  EXPECT_EQ(f->stallAfter, 7);
  EXPECT_DOUBLE_EQ(f->stallSeconds, 1.5);
  EXPECT_TRUE(f->ignoreRange);
  EXPECT_EQ(f->status, 404);
  EXPECT_EQ(f->throttle, 100);
  EXPECT_TRUE(f->noContentLength);
  EXPECT_EQ(f->times, 3);
  // Parsing the printed form and printing it again must give the same text, which shows that
  // toString() writes what parse() accepts.
  EXPECT_EQ(engine::CdnFault::parse(f->toString(), error)->toString(), f->toString());

  // In order: nothing at all, a missing value, a negative count, a stall without its seconds, a
  // status out of range, a prefix without its slash, an unknown key, a value on a plain switch,
  // and a zero rate.
  for (const char* bad : {"", "drop=", "drop=-1", "stall=5", "status=42", "prefix=a", "speed=9",
                          "whole=1", "throttle=0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(engine::CdnFault::parse(bad, error));
  }
}

TEST(CdnServerStart, RefusesAMissingRoot) {
  engine::CdnServer s({.root = "/nonexistent/kl_cdn_root"});
  std::string error;
  EXPECT_FALSE(s.start(error));
  EXPECT_NE(error.find("not a folder"), std::string::npos);
}
