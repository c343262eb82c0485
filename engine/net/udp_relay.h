#pragma once
// A UDP relay on the loopback address that misbehaves on purpose, for tests,
// benchmarks and demos of the reliable-UDP sample.
//
//   engine::UdpRelayOptions options;
//   options.target = {0x7f000001, serverPort};
//   options.up.drop = options.down.drop = 0.2;
//   engine::UdpRelay relay(options);
//   std::string error;
//   if (!relay.start(error)) ...;
//   // the client talks to 127.0.0.1:relay.port() instead of the server
//
// It listens on a loopback address, 127.0.0.1 unless told otherwise (port 0 takes
// a free one). The first sender of a non-empty datagram becomes its client;
// datagrams from anyone else are ignored, and so are empty ones (the probe of
// probeRefused adopts nothing).
// Datagrams from the client go "up" to the target from a socket of the relay's
// own; what the target sends back goes "down" to the client.
//
// Each direction has its own faults, decided per datagram:
//   drop       the datagram is not passed on
//   corrupt    one byte is flipped (xor 0xff)
//   duplicate  a second copy follows it
//   reorder    it is held back until the next datagram of its direction has
//              gone out (at most 50 ms), so that one overtakes it
//   delay      every datagram passed on waits a time drawn uniformly from
//              [delayMinMs, delayMaxMs]
// The decisions for the i-th datagram of a direction depend only on the seed,
// the direction and i, so a seed replays the same faults whatever the timing.
//
// The relay runs on a thread of its own; stop() ends and joins it. With a
// lifetime it stops by itself after that many seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/net/udp.h"

namespace engine {

struct UdpFaults {
  double drop = 0;  // rates in 0..1
  double duplicate = 0;
  double reorder = 0;
  double corrupt = 0;
  double delayMinMs = 0;
  double delayMaxMs = 0;
};

struct UdpRelayCounters {
  uint64_t forwarded = 0;  // datagrams passed on (a duplicate's second copy not included)
  uint64_t dropped = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t corrupted = 0;
};

struct UdpRelayOptions {
  uint32_t listenAddress = 0x7f000001;  // must be in 127.0.0.0/8
  int port = 0;                         // 0: any free port
  UdpEndpoint target;                   // must be in 127.0.0.0/8
  UdpFaults up;                         // client to target
  UdpFaults down;                       // target to client
  uint64_t seed = 1;
  double lifetimeSeconds = 0;  // 0: until stop()
};

class UdpRelay {
 public:
  explicit UdpRelay(UdpRelayOptions options);
  ~UdpRelay();  // stops the relay
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // Binds the listening socket and starts relaying. False with `error` set when it cannot
  // (a non-loopback address, a bad rate, a port in use).
  bool start(std::string& error);
  // Ends the relay thread and waits for it; datagrams still held or delayed are dropped.
  void stop();
  bool running() const;
  int port() const;

  UdpRelayCounters upCounters() const;
  UdpRelayCounters downCounters() const;

  struct State;

 private:
  UdpRelayOptions options_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace engine
