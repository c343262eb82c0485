#include "RudpEnet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex gMutex;
int gUsers = 0;

}  // namespace

RudpEnet::RudpEnet() {
  std::lock_guard lock(gMutex);
  if (gUsers++ == 0) {
    enet_initialize();
    // The checksum fills its table on first use; do it here, before hosts on several
    // threads could race on it.
    ENetBuffer none{nullptr, 0};
    enet_crc32(&none, 1);
  }
}

RudpEnet::~RudpEnet() {
  std::lock_guard lock(gMutex);
  if (--gUsers == 0) enet_deinitialize();
}

ENetHost* RudpEnet::createHost(const engine::UdpEndpoint& bind, size_t peers, std::string& error) {
  ENetAddress address = addressOf(bind);
  ENetHost* host = enet_host_create(&address, peers, kChannels, 0, 0);
  if (!host) {
    error = "cannot open a UDP socket on " + bind.toString();
    return nullptr;
  }
  host->checksum = enet_crc32;
  // The library takes messages of up to 32 MB, and as much data waiting per peer, by default:
  // 32 peers could hold a gigabyte. Nothing the sample speaks is longer than a message.
  host->maximumPacketSize = kMaxMessageBytes;
  host->maximumWaitingData = kMaxMessageBytes;
  return host;
}

// The limit of 0 selects ENet's default, while 30 seconds becomes 30000 ms for both the minimum
// and the maximum.
void RudpEnet::applyPeerTimeout(ENetPeer* peer, double seconds) {
  auto ms = static_cast<enet_uint32>(seconds * 1000);
  enet_peer_timeout(peer, 0, ms, ms);
}

void RudpEnet::ResendCap::apply(ENetHost* host) {
  enet_uint32 now = enet_time_get();
  if (ENET_TIME_DIFFERENCE(now, last_) < 20) return;
  last_ = now;
  for (size_t i = 0; i < host->peerCount; ++i) {
    ENetList& sent = host->peers[i].sentReliableCommands;
    for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent);
         it = enet_list_next(it)) {
      // ENet keeps the list node as the first member of a command, which is what makes this cast
      // valid.
      auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
      command->roundTripTimeout = std::min(command->roundTripTimeout, kMaxResendMs);
    }
  }
}

bool RudpEnet::silentFor(const ENetPeer* peer, double seconds) {
  auto ms = static_cast<enet_uint32>(seconds * 1000);
  // A receive time of 0 means nothing was acknowledged yet, so a peer still connecting does not
  // count as silent.
  return peer->lastReceiveTime != 0 &&
         ENET_TIME_DIFFERENCE(enet_time_get(), peer->lastReceiveTime) >= ms;
}

engine::UdpEndpoint RudpEnet::endpointOf(const ENetAddress& address) {
  // ENet holds the host in network byte order but the port in host order, so only the host is
  // swapped.
  return {ntohl(address.host), address.port};
}

ENetAddress RudpEnet::addressOf(const engine::UdpEndpoint& endpoint) {
  ENetAddress address;
  address.host = htonl(endpoint.address);
  address.port = static_cast<enet_uint16>(endpoint.port);
  return address;
}
