/*
 * Runs the client end of an echo test over ENet and sums it up in a report. run() keeps a window
 * of numbered, patterned messages in flight and accounts for their echoes; interactive() does the
 * same for typed lines. Both start with connectTo, loop over serviceOnce, which receives packets
 * and notices a dead connection, and part with disconnect unless the connection is already gone.
 * Exit codes are 0 for success, 1 for bad or missing echoes, 3 for refused, 4 for no connection
 * and 5 for one lost midway.
 */
#include "RudpClient.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>

#include "RudpEnet.h"
#include "RudpFormat.h"
#include "RudpMessage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady time, which does not jump when the system clock is set. The value travels in the message
// and comes back in its echo, so round trips need no agreement with the server's clock.
uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

Clock::duration secondsOf(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

struct HostDeleter {
  void operator()(ENetHost* host) const { enet_host_destroy(host); }
};

// Members in this order so that the host goes before the library.
struct Connection {
  RudpEnet library;
  std::unique_ptr<ENetHost, HostDeleter> host;
  // Belongs to the host and goes away with it, so it is not freed separately.
  ENetPeer* peer = nullptr;
  RudpEnet::ResentCounter resent;
  RudpEnet::ResendCap resendCap;
};

// Probes first, so that a port with no listener is reported at once and not after the whole
// time-out. On false the report already holds the exit code and error, and callers return it as it
// is.
bool connectTo(const RudpClientOptions& o, Connection& c, RudpReport& r) {
  if (engine::probeRefused(o.to, o.probeTimeout)) {
    r.exitCode = 3;
    r.error = "refused: nothing is listening at " + o.to.toString();
    return false;
  }
  std::string error;
  c.host.reset(RudpEnet::createHost({0x7f000001, 0}, 1, error));
  ENetAddress address = RudpEnet::addressOf(o.to);
  // This only queues the request; the connection exists once the loop below sees the connect
  // event.
  c.peer = c.host ? enet_host_connect(c.host.get(), &address, RudpEnet::kChannels, 0) : nullptr;
  if (!c.peer) {
    r.exitCode = 4;
    r.error = error.empty() ? "cannot start a connection" : error;
    return false;
  }
  RudpEnet::applyPeerTimeout(c.peer, o.peerTimeoutSeconds);
  auto deadline = Clock::now() + secondsOf(o.connectTimeoutSeconds);
  while (Clock::now() < deadline) {
    ENetEvent ev;
    // Waits at most 10 ms per turn so that the deadline is checked regularly.
    int got = enet_host_service(c.host.get(), &ev, 10);
    c.resendCap.apply(c.host.get());
    if (got < 0) break;
    if (got == 0) continue;
    if (ev.type == ENET_EVENT_TYPE_CONNECT) return true;
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    if (ev.type == ENET_EVENT_TYPE_DISCONNECT) break;
  }
  enet_peer_reset(c.peer);
  r.exitCode = 4;
  r.error =
      "no answer from " + o.to.toString() + " within " + rudpShort(o.connectTimeoutSeconds) + " s";
  return false;
}

// Says goodbye so that the server sees a clean end, waiting at most a second for it.
void disconnect(Connection& c) {
  enet_peer_disconnect(c.peer, RudpEnet::kClientDone);
  auto deadline = Clock::now() + std::chrono::seconds(1);
  ENetEvent ev;
  while (Clock::now() < deadline) {
    int got = enet_host_service(c.host.get(), &ev, 10);
    if (got < 0) break;
    if (got == 0) continue;
    // Echoes can still arrive during the goodbye; a received packet is the receiver's to destroy,
    // so skipping this would leak it.
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    if (ev.type == ENET_EVENT_TYPE_DISCONNECT) return;
  }
  // No confirmation came in time: drop the peer locally without waiting any longer.
  enet_peer_reset(c.peer);
}

// Services the host once, handing the bytes of every packet received to `onReceive`.
// False when the connection has ended; `endData` is then the data of the other end's
// disconnect, 0 when nothing was acknowledged for the peer time-out.
template <class OnReceive>
bool serviceOnce(Connection& c, double peerTimeout, int timeoutMs, enet_uint32& endData,
                 OnReceive&& onReceive) {
  ENetEvent ev;
  // Only this call may wait; the loop then drains events that are already queued, so a burst is
  // handled in one turn.
  int got = enet_host_service(c.host.get(), &ev, static_cast<enet_uint32>(timeoutMs));
  for (; got > 0; got = enet_host_check_events(c.host.get(), &ev)) {
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // The view points into the packet, which is destroyed next, so the callback must copy
      // whatever it wants to keep.
      onReceive(
          std::string_view(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength));
      enet_packet_destroy(ev.packet);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      endData = ev.data;
      return false;
    }
  }
  c.resent.observe(c.peer);
  c.resendCap.apply(c.host.get());
  // A socket error and a silent peer end the same way, with 0 as the data, which lostMessage
  // reports as missing acknowledgements.
  if (got < 0 || RudpEnet::silentFor(c.peer, peerTimeout)) {
    endData = 0;
    return false;
  }
  return true;
}

std::string lostMessage(enet_uint32 endData, int echoed, int count, double peerTimeout) {
  std::string k = std::to_string(echoed) + " of " + std::to_string(count) + " messages";
  if (endData == RudpEnet::kServerClosing) return "the server closed the connection after " + k;
  return "connection lost after " + k + ": no acknowledgement for " + rudpShort(peerTimeout) + " s";
}

// Nearest rank.
double percentile(const std::vector<double>& sorted, double q) {
  // Needs ascending input. With five samples, q 0.5 gives ceil(2.5) = 3, the third value, and q
  // 0.99 gives 5, the last; the clamp keeps the rank between 1 and the size.
  if (sorted.empty()) return 0;
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

RudpClient::RudpClient(RudpClientOptions options) : options_(std::move(options)) {}

// Sends and receives on one thread: each turn fills the window, services the host once and then
// looks for messages that have waited too long. A sequence number is in `inFlight`, in `givenUp`
// or already settled, and this decides how its echo is counted.
RudpReport RudpClient::run() {
  const RudpClientOptions& o = options_;
  RudpReport r;
  r.count = o.count;
  Connection c;
  if (!connectTo(o, c, r)) return r;

  const uint32_t count = static_cast<uint32_t>(o.count);
  const enet_uint8 channel =
      o.unreliable ? RudpEnet::kUnreliableChannel : RudpEnet::kReliableChannel;
  const enet_uint32 flags = o.unreliable ? 0 : ENET_PACKET_FLAG_RELIABLE;
  const uint64_t lossNs = static_cast<uint64_t>(o.lossSeconds * 1e9);
  // A server that acknowledges but does not echo would otherwise stall the run; whether
  // the connection itself is gone is silentFor's to say, after the peer time-out.
  const double quietSeconds = 2 * o.peerTimeoutSeconds;

  // Ordered by sequence number and so by send time: begin() is the oldest unanswered message,
  // which the skip and time-out checks below rely on.
  std::map<uint32_t, uint64_t> inFlight;  // sequence number → send time
  std::unordered_set<uint32_t> givenUp;   // counted missing or lost; an echo of one is late
  std::vector<double> rtts;
  // The cap keeps a huge count from reserving memory for all its samples up front; the vector
  // still grows beyond it.
  rtts.reserve(std::min<uint32_t>(count, 1 << 20));
  // Both the next sequence number and the number of messages sent so far, so an echo numbered
  // `next` or higher answers nothing.
  uint32_t next = 0;
  // Keeps the first failure only, as later ones are often its consequences; -1 stands for a
  // message whose number could not be read.
  auto fail = [&](int64_t sequence, const std::string& why) {
    if (!r.error.empty()) return;
    r.firstBad = sequence;
    r.error = (sequence >= 0 ? "message " + std::to_string(sequence) + " " : "a message ") + why;
  };
  auto onEcho = [&](std::string_view bytes) {
    uint64_t now = nowNs();
    RudpMessage m;
    std::string why;
    if (!RudpMessage::decode(bytes, m, why)) {
      ++r.damaged;
      // An answer did come, though a bad one. Leaving the entry would keep its window slot taken
      // and have it counted again as missing or lost.
      if (bytes.size() >= 4) inFlight.erase(m.sequence);
      fail(bytes.size() >= 4 ? m.sequence : -1, "damaged: " + why);
      return;
    }
    if (m.sequence >= next) {
      ++r.damaged;
      fail(m.sequence, "damaged: its sequence number was never sent");
      return;
    }
    auto it = inFlight.find(m.sequence);
    if (it == inFlight.end()) {
      // An echo of a message already given up moves it from one count to another. If 4, 5 and 6
      // are in flight and 6 returns first, 4 and 5 count as missing; when 4 then arrives, missing
      // drops to 1 and out of order rises to 1. Erasing it makes a further echo of 4 a duplicate.
      if (givenUp.erase(m.sequence)) {
        ++(o.unreliable ? r.late : r.outOfOrder);
        --(o.unreliable ? r.lost : r.missing);
      } else {
        ++r.duplicated;
        fail(m.sequence, "duplicated");
      }
      return;
    }
    if (!m.hasPattern(why)) {
      ++r.damaged;
      inFlight.erase(it);
      fail(m.sequence, "damaged: " + why);
      return;
    }
    // Whatever was sent before it and is still unanswered has been skipped.
    for (auto p = inFlight.begin(); p != it; p = inFlight.erase(p)) {
      givenUp.insert(p->first);
      ++(o.unreliable ? r.lost : r.missing);
      if (!o.unreliable)
        fail(p->first, "missing: message " + std::to_string(m.sequence) + " arrived before it");
    }
    inFlight.erase(it);
    ++r.echoed;
    progress_ = r.echoed;
    r.bytesEchoed += bytes.size();
    // `now` was taken on entry, so the checks above do not add to the round trip.
    rtts.push_back(static_cast<double>(now - m.sendTimeNs) / 1e6);
  };

  auto start = Clock::now();
  auto lastEcho = start, end = start;
  bool connected = true;
  enet_uint32 endData = 0;
  // Runs until everything is sent and nothing is unanswered; messages given up have left the map
  // and do not hold it open.
  while (next < count || !inFlight.empty()) {
    while (next < count && inFlight.size() < static_cast<size_t>(o.window)) {
      uint64_t sent = nowNs();
      // Sizes are used in turn: with 100 and 500, even messages get 100 and odd ones 500. The list
      // must not be empty, and a size too small for the header is raised to fit it.
      size_t size = std::max(o.sizes[next % o.sizes.size()], RudpMessage::kHeaderSize);
      // With no source data ENet just allocates the buffer, and the message is written straight
      // into it without a second copy.
      ENetPacket* packet = enet_packet_create(nullptr, size, flags);
      if (!packet) break;
      RudpMessage::write(packet->data, next, sent, size);
      // A successful send hands the packet to ENet; only after a failure is it still ours to
      // destroy. `next` has not advanced then, so the same message is tried again on the next
      // turn.
      if (enet_peer_send(c.peer, channel, packet) < 0) {
        enet_packet_destroy(packet);
        break;
      }
      inFlight.emplace(next++, sent);
    }
    enet_host_flush(c.host.get());
    int before = r.echoed + r.damaged + r.duplicated;
    if (!serviceOnce(c, o.peerTimeoutSeconds, 1, endData, onEcho)) {
      connected = false;
      break;
    }
    auto now = Clock::now();
    // `end` stops at the last answer, so time spent waiting for echoes that never come does not
    // lower the reported rates.
    if (r.echoed + r.damaged + r.duplicated != before) lastEcho = end = now;
    if (o.unreliable) {
      uint64_t ns = nowNs();
      // The oldest come first, so the scan can stop at the first message still within its time.
      while (!inFlight.empty() && ns - inFlight.begin()->second > lossNs) {
        givenUp.insert(inFlight.begin()->first);
        inFlight.erase(inFlight.begin());
        ++r.lost;
      }
    } else if (!inFlight.empty() && now - lastEcho > secondsOf(quietSeconds)) {
      fail(inFlight.begin()->first,
           "missing: no echo for " + rudpShort(quietSeconds) + " s on a live connection");
      r.missing += static_cast<int>(inFlight.size());
      break;
    }
  }
  // Without a single answer the duration would be zero; use the time actually spent.
  if (o.unreliable && end == start) end = Clock::now();

  r.sent = static_cast<int>(next);
  r.seconds = std::chrono::duration<double>(end - start).count();
  std::sort(rtts.begin(), rtts.end());
  r.rttP50Ms = percentile(rtts, 0.5);
  r.rttP99Ms = percentile(rtts, 0.99);
  r.resent = c.resent.value();
  double perSecond = r.seconds > 0 ? r.echoed / r.seconds : 0;
  double mbPerSecond = r.seconds > 0 ? static_cast<double>(r.bytesEchoed) / r.seconds / 1e6 : 0;
  std::string counts =
      o.unreliable
          ? std::to_string(r.echoed) + " of " + std::to_string(count) +
                " echoed on the unreliable channel, " + std::to_string(r.lost) + " lost, " +
                std::to_string(r.late) + " late, " + std::to_string(r.duplicated) +
                " duplicated, " + std::to_string(r.damaged) + " damaged"
          : std::to_string(r.echoed) + " of " + std::to_string(count) + " echoed in order, " +
                std::to_string(r.missing) + " missing, " + std::to_string(r.duplicated) +
                " duplicated, " + std::to_string(r.damaged) + " damaged" +
                (r.outOfOrder ? ", " + std::to_string(r.outOfOrder) + " out of order" : "");
  r.summary = counts + "; " + rudpShort(r.seconds) + " s, " +
              rudpGrouped(std::stod(rudpSignificant(perSecond, 3))) + " msg/s, " +
              rudpSignificant(mbPerSecond, 3) + " MB/s; rtt p50 " + rudpShort(r.rttP50Ms) +
              " ms p99 " + rudpShort(r.rttP99Ms) + " ms; " + std::to_string(r.resent) +
              " datagrams resent";

  // A lost connection replaces any error noted earlier and skips the goodbye, as there is no peer
  // left to answer it.
  if (!connected) {
    r.exitCode = 5;
    r.error = lostMessage(endData, r.echoed, o.count, o.peerTimeoutSeconds);
    return r;
  }
  disconnect(c);
  r.exitCode = r.error.empty() ? 0 : 1;
  return r;
}

// Alternates between reading input and servicing the connection. Input may end before the echoes
// do, so the loop goes on until nothing is waiting, patience runs out or the connection ends.
RudpReport RudpClient::interactive(int inputFd, std::ostream& out) {
  const RudpClientOptions& o = options_;
  RudpReport r;
  Connection c;
  if (!connectTo(o, c, r)) return r;
  out << "connected to " << o.to.toString() << "; each line typed is sent, end with Ctrl-D"
      << std::endl;

  const enet_uint8 channel =
      o.unreliable ? RudpEnet::kUnreliableChannel : RudpEnet::kReliableChannel;
  const enet_uint32 flags = o.unreliable ? 0 : ENET_PACKET_FLAG_RELIABLE;
  std::map<uint32_t, std::string> waiting;  // sequence number → the line sent
  // The start of a line whose newline has not been read yet.
  std::string pending;
  bool inputEnded = false;
  Clock::time_point endedAt;
  // Since the last echo, or the line sent when none was waiting: as in run(), a live
  // connection that echoes nothing for twice the peer time-out ends the session.
  Clock::time_point waitingSince;
  const double quietSeconds = 2 * o.peerTimeoutSeconds;
  auto send = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    uint32_t sequence = static_cast<uint32_t>(r.sent++);
    std::string bytes = RudpMessage::encode(sequence, nowNs(), line);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (enet_peer_send(c.peer, channel, packet) < 0) {
      enet_packet_destroy(packet);
      return;
    }
    if (waiting.empty()) waitingSince = Clock::now();
    waiting.emplace(sequence, std::move(line));
    enet_host_flush(c.host.get());
  };

  enet_uint32 endData = 0;
  bool connected = true;
  while (connected) {
    if (!inputEnded) {
      pollfd p{inputFd, POLLIN, 0};
      // Polls without waiting, so that a user who types nothing does not hold up acknowledgements;
      // the pause of each turn is in serviceOnce.
      if (::poll(&p, 1, 0) > 0) {
        char buffer[4096];
        ssize_t n = ::read(inputFd, buffer, sizeof buffer);
        // End of input and a read error are treated alike, and a last line without a newline is
        // still sent.
        if (n <= 0) {
          inputEnded = true;
          endedAt = Clock::now();
          if (!pending.empty()) send(pending);
        } else {
          pending.append(buffer, static_cast<size_t>(n));
          // One read can bring several lines or part of one: "ab\ncd" sends "ab" and keeps "cd"
          // for the next read.
          for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            send(pending.substr(0, nl));
            pending.erase(0, nl + 1);
          }
        }
      }
    }
    if (inputEnded && waiting.empty()) break;
    if (!o.unreliable && !waiting.empty() &&
        Clock::now() - waitingSince > secondsOf(quietSeconds)) {
      r.missing = static_cast<int>(waiting.size());
      r.error = "line " + std::to_string(waiting.begin()->first + 1) + " missing: no echo for " +
                rudpShort(quietSeconds) + " s on a live connection";
      break;
    }
    // Unreliable lines may be lost; reliable ones come back unless the connection goes.
    auto patience = secondsOf(o.unreliable ? o.lossSeconds : 2 * o.peerTimeoutSeconds);
    // Counted from the end of input, not from the last echo, so this bounds the wait even while
    // echoes are still trickling in.
    if (inputEnded && Clock::now() - endedAt > patience) {
      if (o.unreliable) {
        r.lost = static_cast<int>(waiting.size());
      } else {
        r.missing = static_cast<int>(waiting.size());
        r.error = std::to_string(r.missing) + " lines never echoed";
      }
      break;
    }
    connected = serviceOnce(c, o.peerTimeoutSeconds, 10, endData, [&](std::string_view bytes) {
      RudpMessage m;
      std::string why;
      // Decoding must come first, as it fills in the number looked up. An echo counts only if its
      // line is still waiting and the text matches, so a second echo of a line is reported as
      // unexpected.
      auto it = RudpMessage::decode(bytes, m, why) ? waiting.find(m.sequence) : waiting.end();
      if (it == waiting.end() || it->second != m.payload) {
        ++r.damaged;
        out << "damaged or unexpected echo (" << bytes.size() << " bytes)" << std::endl;
        return;
      }
      ++r.echoed;
      waitingSince = Clock::now();
      // Numbers start at 0 on the wire and at 1 for the user.
      out << "echo " << m.sequence + 1 << ": " << m.payload << " ("
          << rudpShort(static_cast<double>(nowNs() - m.sendTimeNs) / 1e6) << " ms)" << std::endl;
      waiting.erase(it);
    });
  }
  r.count = r.sent;
  r.resent = c.resent.value();
  r.summary = std::to_string(r.echoed) + " of " + std::to_string(r.sent) + " lines echoed" +
              (r.lost ? ", " + std::to_string(r.lost) + " lost" : "") + "; " +
              std::to_string(r.resent) + " datagrams resent";
  if (!connected) {
    r.exitCode = 5;
    r.error = lostMessage(endData, r.echoed, r.sent, o.peerTimeoutSeconds);
    return r;
  }
  disconnect(c);
  // Damage becomes the error only when nothing else was reported. Lost unreliable lines set no
  // error, so such a session can still exit with 0.
  if (r.damaged && r.error.empty()) r.error = std::to_string(r.damaged) + " damaged echoes";
  r.exitCode = r.error.empty() ? 0 : 1;
  return r;
}
