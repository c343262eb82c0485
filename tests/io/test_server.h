/*
 * Serves fixed, slow, stalled, large and cut-off replies over HTTP so that client code can be
 * tested against each. The constructor registers the routes, binds a port, starts the listening
 * thread and returns once the server runs, so url() is usable at once. Handlers that stall poll
 * one shared flag, which release() sets for good. The destructor sets it too, before it stops the
 * server and joins the thread.
 */
#pragma once
// A loopback HTTP server for the I/O tests, run on its own thread.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/free_port.h"

namespace iotest {

// Deterministic body byte at `offset` so a reader can check what it got.
inline char bodyByte(uint64_t offset) {
  // The offset / 251 term breaks the 26-byte period, so data shifted by a multiple of 26 can still
  // be told apart further on. Offset 0 gives 'a', 1 gives 'h', and 251 gives (1757 + 1) % 26 = 16,
  // which is 'q'.
  return static_cast<char>('a' + (offset * 7 + offset / 251) % 26);
}

class TestServer {
 public:
  TestServer() {
    // An idle kept-alive connection holds a worker for about a second at most, which keeps the
    // join in the destructor short.
    server_.set_keep_alive_timeout(1);
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      waitReleased(std::chrono::seconds(30));
      res.set_content("late", "text/plain");
    });
    // The whole body of /data; ranges are answered 206 by the server library.
    server_.Get("/data", [](const httplib::Request& req, httplib::Response& res) {
      std::string body(1000, '\0');
      for (size_t i = 0; i < body.size(); ++i) body[i] = bodyByte(i);
      lastRange = req.get_header_value("Range");
      res.set_content(body, "application/octet-stream");
    });
    // Sends 100 bytes, then nothing until released (the connection stays open).
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The provider is called again with the offset reached so far.
                                 // The second call comes with offset 100, waits, and then returns
                                 // false, which drops the connection with 900 announced bytes
                                 // unsent.
                                 if (offset == 0) {
                                   std::string part(100, 'x');
                                   sink.write(part.data(), part.size());
                                   return true;
                                 }
                                 waitReleased(std::chrono::seconds(30));
                                 return false;
                               });
    });
    // /big/N: N bytes generated on the fly.
    server_.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      uint64_t size = std::stoull(req.matches[1]);
      res.set_content_provider(size, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 thread_local std::string chunk;  // reused: no garbage per chunk
                                 // At most 256 KiB per call; the library calls again from the new
                                 // offset until `size` is reached. 600 KiB goes out as 256, 256
                                 // and 88.
                                 chunk.resize(std::min<size_t>(length, 256 * 1024));
                                 for (size_t i = 0; i < chunk.size(); ++i)
                                   chunk[i] = bodyByte(offset + i);
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    // No announced length.
    server_.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        // Calls at offsets 0, 10 and 20 write ten digits each; the one at 30 ends the body, so the
        // client gets 30 bytes.
        if (offset >= 30) {
          sink.done();
          return true;
        }
        sink.write("0123456789", 10);
        return true;
      });
    });
    // Announces 1000 bytes, sends 100, then closes.
    server_.Get("/short", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(std::string(100, 'y').data(), 100);
                                 return true;
                               });
    });
    // Binding before the thread starts makes the port known here, without waiting for the thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    // Must come before the join, or a waiting handler could hold it up for as long as 30 seconds.
    release();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Lets stalled handlers go on.
  void release() { released_ = true; }
  httplib::Server& server() { return server_; }

  // Range header of the latest /data request, empty if it sent none. Being static, it is shared by
  // all servers in the process.
  static inline std::string lastRange;

 private:
  void waitReleased(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!released_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Never goes back to false: after release(), later /slow requests are answered without waiting.
  std::atomic<bool> released_{false};
};

// A loopback port with nothing listening on it.
inline int closedPort() {
  return testsupport::freeLoopbackPort();
}

}  // namespace iotest
