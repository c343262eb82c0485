#pragma once
// A static file server on the loopback address, standing in for the CDN.
//
//   engine::CdnServer cdn({.root = "demo/cdn"});
//   std::string error;
//   if (!cdn.start(error)) ...;
//   fetch(cdn.baseUrl() + "/1.0.0/Config.json?=1712345678.25");
//
// It serves the files under `root` for GET (and HEAD), ignores the query
// string, and honours one byte range per request ("bytes=a-", "bytes=a-b",
// "bytes=-n") with 206 and Content-Range; an unsatisfiable range gets 416.
//
// Faults make it misbehave on purpose, for tests and demos. A fault applies
// to every path that starts with its prefix (the longest matching prefix
// wins) and can be given as text, one fault per line:
//   prefix=/zip7.zab,drop=4096       close the connection after 4096 body bytes
//   prefix=/,stall=1000:30           after 1000 body bytes send nothing for 30 s
//   whole                            answer ranged requests with 200 and the whole file
//   status=503                       answer with this status and a short text body
//   throttle=65536                   send at most this many body bytes per second
//   nolength                         send no Content-Length; the body ends when the
//                                    connection closes
//   times=1                          the fault is used by this many requests, then dropped
// Keys combine in one line; prefix defaults to "/".
//
// With `control` on, the same server answers "/__faults" (loopback peers only):
// GET lists the faults, POST adds the faults of its body (replacing those with
// the same prefix), DELETE removes them all.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct CdnFault {
  std::string prefix = "/";
  int64_t dropAfter = -1;   // body bytes; -1 none
  int64_t stallAfter = -1;  // body bytes; -1 none
  double stallSeconds = 0;
  bool ignoreRange = false;
  int status = 0;        // 0 none
  int64_t throttle = 0;  // bytes per second; 0 unlimited
  bool noContentLength = false;
  int times = 0;  // 0: every request

  // Parses one line of fault text (see above); nullopt with `error` set when it is not valid.
  static std::optional<CdnFault> parse(const std::string& text, std::string& error);
  std::string toString() const;
};

// One request as the server saw it.
struct CdnRequestRecord {
  std::string method;
  std::string path;   // without the query
  std::string query;  // without the "?"
  std::string range;  // the Range header, empty when absent
  int status = 0;
  std::string fault;  // the fault applied, empty when none
};

struct CdnServerOptions {
  std::string root;
  int port = 0;  // 0: any free port
  bool control = true;
};

class CdnServer {
 public:
  explicit CdnServer(CdnServerOptions options);
  ~CdnServer();  // stops the server
  CdnServer(const CdnServer&) = delete;
  CdnServer& operator=(const CdnServer&) = delete;

  // Binds 127.0.0.1 and serves in the background. False with `error` set when it cannot.
  bool start(std::string& error);
  // Ends stalled and throttled replies at once, closes every connection and waits for them.
  void stop();
  bool running() const;

  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:" + port

  void addFault(const CdnFault& fault);  // replaces a fault with the same prefix
  // Adds every fault of `text` (one per line); nothing is added if any line is invalid.
  bool addFaults(const std::string& text, std::string& error);
  void clearFaults();
  std::vector<CdnFault> faults() const;

  std::vector<CdnRequestRecord> requests() const;
  void clearRequests();
  // Called on a server thread for every request, after its status is known.
  void setRequestListener(std::function<void(const CdnRequestRecord&)> listener);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
