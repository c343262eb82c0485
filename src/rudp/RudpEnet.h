#pragma once
// What the sample's client and echo server share about their ENet hosts.
//
// Both ends use two channels: 0 reliable and ordered, 1 unreliable and
// sequenced. Both turn CRC32 checksums on (a datagram whose checksum does not
// match is dropped and, when reliable, sent again); the two ends must agree.
// Both set the peer time-out to T milliseconds for minimum and maximum, so
// only T without any acknowledgement ends a connection: with the library's
// defaults a connection was lost at 30% datagram loss.
#include <enet/enet.h>
#include <enet/time.h>

#include <cstdint>
#include <string>

#include "RudpMessage.h"
#include "engine/net/udp.h"

class RudpEnet {
 public:
  static constexpr enet_uint8 kReliableChannel = 0;
  static constexpr enet_uint8 kUnreliableChannel = 1;
  static constexpr size_t kChannels = 2;
  // The data of a disconnect, so the other end can tell why it ended; a time-out carries 0.
  static constexpr enet_uint32 kServerClosing = 1;
  static constexpr enet_uint32 kClientDone = 2;

  // Keeps the library initialised while any instance lives (counted, thread-safe).
  RudpEnet();
  ~RudpEnet();
  RudpEnet(const RudpEnet&) = delete;
  RudpEnet& operator=(const RudpEnet&) = delete;

  // The most a host takes in one message, and in data received from one peer and not yet
  // taken by the program (a message being put together counts whole): a test message's
  // largest size.
  static constexpr size_t kMaxMessageBytes = RudpMessage::kMaxSize;
  // A host bound to `bind` (port 0: a free one) with checksums on and the limits above;
  // nullptr with `error` set.
  static ENetHost* createHost(const engine::UdpEndpoint& bind, size_t peers, std::string& error);
  static void applyPeerTimeout(ENetPeer* peer, double seconds);
  // True when nothing from `peer` has been acknowledged for `seconds`. The library pings an
  // idle peer twice a second, so a live connection never stays silent that long; the
  // library's own check runs only when a resend falls due, with doubling intervals, and
  // can come seconds later.
  static bool silentFor(const ENetPeer* peer, double seconds);
  // The library doubles a reliable command's resend interval at every loss, without
  // bound: at 30% loss each way a streak of eight or nine losses left a connection
  // silent for tens of seconds, and half of the trial runs ended at the peer time-out.
  // This keeps the resend interval of every command of a host's peers at kMaxResendMs
  // or less; apply() after servicing the host (it looks at most every 20 ms).
  static constexpr enet_uint32 kMaxResendMs = 200;
  class ResendCap {
   public:
    void apply(ENetHost* host);

   private:
    enet_uint32 last_ = 0;
  };

  static engine::UdpEndpoint endpointOf(const ENetAddress& address);
  static ENetAddress addressOf(const engine::UdpEndpoint& endpoint);

  // A peer's count of reliable datagrams sent again, summed over the library's
  // ten-second epochs (it zeroes the count at each) and kept past a reset.
  class ResentCounter {
   public:
    void observe(const ENetPeer* peer) {
      if (peer->packetsLost < last_) total_ += last_;
      last_ = peer->packetsLost;
    }
    uint64_t value() const { return total_ + last_; }

   private:
    uint64_t total_ = 0;
    enet_uint32 last_ = 0;
  };
};
