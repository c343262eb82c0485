#pragma once
// The sample's echo server: an ENet host on a loopback address that sends every
// message back unchanged, on the channel it came on and with its flags.
//
//   RudpEchoServer server({.bind = {0x7f000001, 0}}, [](const std::string& line) { ... });
//   std::string error;
//   if (!server.start(error)) ...;
//   // clients connect to 127.0.0.1:server.port()
//   server.stop();
//
// It serves on a thread of its own and reports a line per peer that connects
// ("127.0.0.1:40312 connected") and per peer that goes, with its counts
// ("127.0.0.1:40312 gone (disconnected): 1000 messages, 1024000 bytes echoed,
// 0 datagrams resent"). stop() disconnects the peers, waits up to a second for
// them to confirm, and joins the thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/net/udp.h"

struct RudpEchoServerOptions {
  engine::UdpEndpoint bind{0x7f000001, 0};  // port 0: any free port
  int maxPeers = 32;
  double peerTimeoutSeconds = 30;
};

class RudpEchoServer {
 public:
  using LineListener = std::function<void(const std::string&)>;

  explicit RudpEchoServer(RudpEchoServerOptions options = {}, LineListener onLine = {});
  ~RudpEchoServer();  // stops the server
  RudpEchoServer(const RudpEchoServer&) = delete;
  RudpEchoServer& operator=(const RudpEchoServer&) = delete;

  // Binds and starts serving. False with `error` set when it cannot.
  bool start(std::string& error);
  void stop();
  int port() const { return port_; }

  struct Host;

 private:
  void serve();

  RudpEchoServerOptions options_;
  LineListener onLine_;
  std::shared_ptr<Host> host_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};
