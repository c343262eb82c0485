#pragma once
// The sample's console client: connects to an echo server on the loopback
// address, sends test messages (RudpMessage) keeping up to `window` of them
// unanswered, and checks every echo.
//
// On the reliable channel every sequence number must come back once, in order,
// with its payload intact; anything else fails the run and the report names the
// first bad sequence number and why. On the unreliable (sequenced) channel lost
// and late messages are counted, not failures: a message counts as lost when a
// later one is echoed first, or when it stays unanswered for `lossSeconds`;
// one echoed after that counts as late. Damaged or duplicated echoes fail on
// both channels.
//
// Before any ENet datagram the client probes the address (engine::probeRefused),
// so a port with nothing behind it fails at once rather than after the connect
// time-out. Exit codes, as rudpclient uses them:
//   0  every echo back, in order, intact (or, unreliable, none damaged or duplicated)
//   1  an echo missing, duplicated, out of order or damaged
//   3  the probe was refused
//   4  no connection within the connect time-out
//   5  the connection was lost mid-run
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/net/udp.h"

struct RudpClientOptions {
  engine::UdpEndpoint to;
  int count = 1000;
  std::vector<size_t> sizes = {1024};  // message i has sizes[i % sizes.size()] bytes
  int window = 64;
  bool unreliable = false;
  double connectTimeoutSeconds = 3;
  double peerTimeoutSeconds = 30;
  double lossSeconds = 0.5;  // unreliable only
  std::chrono::milliseconds probeTimeout{250};
};

struct RudpReport {
  int exitCode = 0;
  std::string summary;  // the counts, rates and round trips; empty when no connection was made
  std::string error;    // why the run failed; empty on success

  int count = 0;
  int sent = 0;
  int echoed = 0;  // in order and intact
  int missing = 0;
  int outOfOrder = 0;
  int duplicated = 0;
  int damaged = 0;
  int lost = 0;  // unreliable
  int late = 0;  // unreliable
  int64_t firstBad = -1;
  double seconds = 0;  // first send to last echo
  uint64_t bytesEchoed = 0;
  double rttP50Ms = 0;
  double rttP99Ms = 0;
  uint64_t resent = 0;  // reliable datagrams sent again (the peer's loss count)
};

class RudpClient {
 public:
  explicit RudpClient(RudpClientOptions options);

  // Connects, sends `count` messages, checks the echoes, disconnects.
  RudpReport run();
  // Sends every line read from `inputFd` as one message and prints its echo and round
  // trip to `out`, until the input ends.
  RudpReport interactive(int inputFd, std::ostream& out);

  // Echoes counted so far by a running run(), readable from any thread.
  int echoedSoFar() const { return progress_; }

 private:
  RudpClientOptions options_;
  std::atomic<int> progress_{0};
};
