/*
 * Drives web requests against a loopback server and local files and checks the result, status and
 * text they end with. A request is started with get() and makes its progress visible only as the
 * engine runs frames, so the tests pump frames until isDone(). Other tests end a request early, by
 * dispose(), by dropping the last reference or by destroying the engine. The file tests need the
 * streaming assets path set first, since it decides what may be read.
 */
#include "engine/io/web_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "test_server.h"

namespace {

using engine::WebRequest;
using engine::WebResult;

// Runs frames until the request is done; real time passes while curl works in the background.
void runUntilDone(engine::Engine& e, const std::shared_ptr<WebRequest>& r, int maxFrames = 20000) {
  // The sleep of 1 ms per frame makes the default limit at least 20 seconds of real time, after
  // which the caller's own isDone() check reports the failure.
  for (int i = 0; i < maxFrames && !r->isDone(); ++i) {
    e.runFrame();
    if (!r->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class WebRequestTest : public ::testing::Test {
 protected:
  iotest::TestServer server;
  engine::Engine e;  // destroyed first: its cached connections close before the server stops
};

TEST_F(WebRequestTest, StatusesMapToResults) {
  // A status of 0 means that no HTTP reply arrived. An HTTP error such as 404 is a different
  // result and still delivers its body as text.
  struct Case {
    std::string url;
    WebResult result;
    long status;
    std::string text;
  } cases[] = {
      {server.url("/hello"), WebResult::Success, 200, "hello"},
      {server.url("/missing"), WebResult::ProtocolError, 404, "not here"},
      {"http://127.0.0.1:" + std::to_string(iotest::closedPort()) + "/x",
       WebResult::ConnectionError, 0, ""},
      {"gopher://127.0.0.1/x", WebResult::ConnectionError, 0, ""},
  };
  for (const auto& c : cases) {
    auto r = WebRequest::get(c.url, 5);
    // Even a request that is bound to fail, like the one with an unsupported scheme, must not be
    // done before a frame has run.
    EXPECT_FALSE(r->isDone()) << c.url;
    runUntilDone(e, r);
    ASSERT_TRUE(r->isDone()) << c.url;
    EXPECT_EQ(r->result(), c.result) << c.url;
    EXPECT_EQ(r->responseCode(), c.status) << c.url;
    EXPECT_EQ(r->text(), c.text) << c.url;
    if (c.result == WebResult::ConnectionError) {
      EXPECT_FALSE(r->error().empty()) << c.url;
    }
  }
}

TEST_F(WebRequestTest, ManyInFlightAtOnce) {
  std::vector<std::shared_ptr<WebRequest>> reqs;
  for (int i = 0; i < 16; ++i) reqs.push_back(WebRequest::get(server.url("/hello"), 10));
  // Started after the sixteen but held by the server until release(), so it is in flight for as
  // long as they are.
  auto slow = WebRequest::get(server.url("/slow"), 0);
  for (auto& r : reqs) runUntilDone(e, r);
  for (auto& r : reqs) EXPECT_EQ(r->text(), "hello");
  // The stalled one never held up the others.
  EXPECT_FALSE(slow->isDone());
  server.release();
  runUntilDone(e, slow);
  EXPECT_EQ(slow->text(), "late");
}

TEST_F(WebRequestTest, TimeOutIsAConnectionError) {
  auto r = WebRequest::get(server.url("/slow"), 1);
  // The handler holds its reply for up to 30 seconds, so the one-second limit is what ends the
  // request. The larger frame limit leaves ample room for that.
  runUntilDone(e, r, 100000);
  ASSERT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
}

TEST_F(WebRequestTest, DisposeAbortsARequestInFlight) {
  auto r = WebRequest::get(server.url("/slow"));
  e.runFrame();
  r->dispose();
  // No frame runs between dispose() and this check: the abort has to show at once.
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
  e.runFrame();  // nothing completes a disposed request twice
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
}

TEST_F(WebRequestTest, DroppingTheLastReferenceAborts) {
  // Nothing may touch the released request afterwards (the sanitizer build checks it).
  { auto r = WebRequest::get(server.url("/slow")); }
  for (int i = 0; i < 10; ++i) e.runFrame();
  SUCCEED();
}

TEST(WebRequestEngineEnd, RequestsInFlightEndWithTheEngine) {
  iotest::TestServer server;
  // Declared outside the engine's scope so that the request object outlives the engine and can be
  // examined afterwards.
  std::shared_ptr<WebRequest> r;
  {
    engine::Engine e;
    r = WebRequest::get(server.url("/slow"));
    e.runFrame();
  }
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
  r->dispose();  // harmless once done
}

TEST(WebRequestFile, ReadsLocalFilesInTheNextEarlyPhase) {
  engine::Engine e;
  auto dir = std::filesystem::temp_directory_path() / ("kl_web_file_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "a b");
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // any request reads it.
  std::ofstream(dir / "a b" / "cdn_release.dis") << "http://one/|http://two/";
  e.application().setStreamingAssetsPath(dir.string());
  // Four spellings follow: a URL with an escaped space, a file that does not exist, a bare path
  // with a real space, and a URL with a host and a query. All but the missing one must reach the
  // same file.
  auto ok = WebRequest::get("file://" + (dir / "a%20b" / "cdn_release.dis").string());
  auto missing = WebRequest::get("file://" + (dir / "nothing").string());
  auto plain = WebRequest::get((dir / "a b" / "cdn_release.dis").string());
  auto withQuery =
      WebRequest::get("file://localhost" + (dir / "a%20b" / "cdn_release.dis?=1.5").string());
  EXPECT_FALSE(ok->isDone());
  // One frame has to be enough for local files; there is no waiting loop here.
  e.runFrame();
  ASSERT_TRUE(ok->isDone());
  EXPECT_EQ(ok->result(), WebResult::Success);
  EXPECT_EQ(ok->responseCode(), 200);
  EXPECT_EQ(ok->text(), "http://one/|http://two/");
  EXPECT_EQ(plain->text(), "http://one/|http://two/");
  EXPECT_EQ(withQuery->text(), "http://one/|http://two/");
  ASSERT_TRUE(missing->isDone());
  EXPECT_EQ(missing->result(), WebResult::ConnectionError);
  std::filesystem::remove_all(dir);
}

TEST(WebRequestFile, OnlyThePackagedFolderIsReadable) {
  engine::Engine e;
  auto dir = std::filesystem::temp_directory_path() / ("kl_web_root_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "packaged");
  std::filesystem::create_directories(dir / "persistent");
  std::ofstream(dir / "packaged" / "cdn_release.dis") << "inside";
  std::ofstream(dir / "persistent" / "secret") << "outside";
  std::ofstream(dir / "packaged-sibling") << "outside";
  // The link's own path lies inside the packaged folder but its target does not, so the path text
  // alone cannot decide the case.
  std::filesystem::create_symlink(dir / "persistent" / "secret", dir / "packaged" / "link");
  e.application().setStreamingAssetsPath((dir / "packaged").string());
  const std::string p = (dir / "packaged").string();
  // The flag says whether the read may succeed. The "-sibling" file shares the folder's whole path
  // as a text prefix, so a plain prefix comparison would let it through. "%2E%2E" is ".." once
  // unescaped, and in the last URL "etc" stands where the host belongs.
  const std::pair<std::string, bool> cases[] = {
      {"file://" + p + "/cdn_release.dis", true},
      {"file://" + p + "/cdn_release.dis?t=1", true},
      {"file://" + (dir / "persistent" / "secret").string(), false},
      {"file://" + p + "/../persistent/secret", false},
      {"file://" + p + "/%2E%2E/persistent/secret", false},
      {"file://" + p + "-sibling", false},
      {"file://" + p + "/link", false},
      {"file://" + p, false},
      {"file:///etc/hostname", false},
      {"/etc/hostname", false},
      {"file://etc/hostname", false},
  };
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (const auto& c : cases) requests.push_back(WebRequest::get(c.first));
  e.runFrame();
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    ASSERT_TRUE(requests[i]->isDone());
    EXPECT_EQ(requests[i]->result() == WebResult::Success, cases[i].second);
    if (cases[i].second) {
      EXPECT_EQ(requests[i]->text(), "inside");
    } else {
      // A refused request must expose no bytes, besides not reporting success.
      EXPECT_TRUE(requests[i]->data().empty());
    }
  }
  std::filesystem::remove_all(dir);
}

// A frame task awaits a request and sees the result in a later frame.
class Fetcher : public engine::Component {
 public:
  std::string url;
  std::string got;
  bool finished = false;

 protected:
  void start() override { startCoroutine(fetch()); }
  engine::Task fetch() {
    auto req = WebRequest::get(url, 5);
    // Suspends the task until the request is done. `finished` is set after `got`, so the loop that
    // watches it finds the text complete.
    co_await req;
    got = req->text();
    finished = true;
  }
};

TEST_F(WebRequestTest, AwaitableFromAFrameTask) {
  auto* f = engine::GameObject::create("fetcher")->addComponent<Fetcher>();
  // Set after addComponent, which works because start() reads the url only once frames run.
  f->url = server.url("/hello");
  for (int i = 0; i < 20000 && !f->finished; ++i) {
    e.runFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(f->finished);
  EXPECT_EQ(f->got, "hello");
}

}  // namespace
