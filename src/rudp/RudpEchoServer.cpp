/*
 * Sends every received packet back to its sender, from one background thread that owns all ENet
 * traffic while it runs. start() checks the options and creates the host before launching serve();
 * stop() raises a flag, joins the thread and only then lets the host go. serve() keeps message
 * counts per peer and reports connections and departures through the listener, which is therefore
 * called on that thread.
 */
#include "RudpEchoServer.h"

#include <chrono>
#include <unordered_map>

#include "RudpEnet.h"
#include "RudpFormat.h"

namespace {

struct PeerCounts {
  uint64_t messages = 0;
  uint64_t bytes = 0;
  RudpEnet::ResentCounter resent;
};

}  // namespace

struct RudpEchoServer::Host {
  RudpEnet library;  // outlives the host below
  ENetHost* host = nullptr;
  ~Host() {
    if (host) enet_host_destroy(host);
  }
};

RudpEchoServer::RudpEchoServer(RudpEchoServerOptions options, LineListener onLine)
    : options_(std::move(options)), onLine_(std::move(onLine)) {}

RudpEchoServer::~RudpEchoServer() {
  stop();
}

bool RudpEchoServer::start(std::string& error) {
  if (host_) {
    error = "the server was started already";
    return false;
  }
  if (options_.bind.address >> 24 != 127) {
    error = "the server binds loopback addresses (127.x.x.x) only";
    return false;
  }
  if (options_.maxPeers < 1 || options_.maxPeers > 4095) {
    error = "the number of peers must be 1-4095";
    return false;
  }
  auto host = std::make_shared<Host>();
  host->host = RudpEnet::createHost(options_.bind, static_cast<size_t>(options_.maxPeers), error);
  if (!host->host) return false;
  port_ = host->host->address.port;
  // Set only once the host exists, so a failed start can be tried again.
  host_ = host;
  // Cleared before the thread starts; after an earlier stop() serve() would otherwise leave its
  // loop at once.
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void RudpEchoServer::stop() {
  stopping_ = true;
  // The join comes before the reset because serve() uses the host until it returns. A second call
  // finds nothing to join.
  if (thread_.joinable()) thread_.join();
  host_.reset();
}

void RudpEchoServer::serve() {
  ENetHost* host = host_->host;
  std::unordered_map<ENetPeer*, PeerCounts> peers;
  auto say = [this](const std::string& line) {
    if (onLine_) onLine_(line);
  };
  auto name = [](ENetPeer* peer) { return RudpEnet::endpointOf(peer->address).toString(); };
  auto gone = [&](ENetPeer* peer, const std::string& why) {
    auto it = peers.find(peer);
    // Reports each departure once; a peer already removed is ignored.
    if (it == peers.end()) return;
    say(name(peer) + " gone (" + why + "): " + std::to_string(it->second.messages) + " messages, " +
        std::to_string(it->second.bytes) + " bytes echoed, " +
        std::to_string(it->second.resent.value()) + " datagrams resent");
    peers.erase(it);
  };
  const std::string timeoutText =
      "no acknowledgement for " + rudpShort(options_.peerTimeoutSeconds) + " s";
  auto handle = [&](ENetEvent& ev) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        RudpEnet::applyPeerTimeout(ev.peer, options_.peerTimeoutSeconds);
        // ENet reuses its peer slots, so a new connection can have the pointer of an old one and
        // must start from zero.
        peers[ev.peer] = {};
        say(name(ev.peer) + " connected");
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        auto& counts = peers[ev.peer];
        ++counts.messages;
        counts.bytes += ev.packet->dataLength;
        // The received packet goes back as it is: same bytes, same flags, on its channel.
        // The library destroys it once it has been sent (and acknowledged, if reliable).
        if (enet_peer_send(ev.peer, ev.channelID, ev.packet) < 0) enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        // Any reason other than the client's own goodbye is reported as a time-out.
        gone(ev.peer, ev.data == RudpEnet::kClientDone ? "disconnected" : timeoutText);
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  };

  RudpEnet::ResendCap resendCap;
  ENetEvent ev;
  while (!stopping_) {
    // The 5 ms limit is also how soon an idle loop notices stopping_.
    int got = enet_host_service(host, &ev, 5);
    while (got > 0) {
      handle(ev);
      got = enet_host_check_events(host, &ev);
    }
    enet_host_flush(host);
    for (auto& [peer, counts] : peers) counts.resent.observe(peer);
    resendCap.apply(host);
  }

  // Entries stay in the map until the peer answers, which lets the loop below end early once all
  // have gone.
  for (auto& [peer, counts] : peers) enet_peer_disconnect(peer, RudpEnet::kServerClosing);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!peers.empty() && std::chrono::steady_clock::now() < deadline) {
    int got = enet_host_service(host, &ev, 10);
    if (got < 0) break;
    if (got == 0) continue;
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    if (ev.type == ENET_EVENT_TYPE_DISCONNECT) gone(ev.peer, "server stopping");
  }
  while (!peers.empty()) {
    // The pointer is copied first because gone() erases the map entry it came from.
    ENetPeer* peer = peers.begin()->first;
    gone(peer, "server stopping, no answer");
    enet_peer_reset(peer);
  }
}
