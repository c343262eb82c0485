// The client's checks against a server that answers wrongly on purpose: each bad echo
// fails the run with the first bad sequence number and why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "rudp/RudpClient.h"
#include "rudp/RudpEnet.h"
#include "rudp/RudpMessage.h"

namespace {

// Answers the i-th message received with whatever `rule` returns for it, reliably.
class RuleServer {
 public:
  using Rule = std::function<std::vector<std::string>(uint32_t index, const std::string& bytes)>;

  explicit RuleServer(Rule rule) : rule_(std::move(rule)) {
    std::string error;
    // Port 0 lets the system choose a free port, which port() reads back from the host. The host
    // must exist before the thread starts, because serve() uses it at once.
    host_ = RudpEnet::createHost({0x7f000001, 0}, 1, error);
    EXPECT_TRUE(host_) << error;
    thread_ = std::thread([this] { serve(); });
  }
  ~RuleServer() {
    // The order matters: the thread uses host_ until its loop sees the flag, so it has to be
    // joined before the host is destroyed.
    stop_ = true;
    thread_.join();
    enet_host_destroy(host_);
  }
  int port() const { return host_->address.port; }

 private:
  void serve() {
    uint32_t index = 0;
    ENetEvent ev;
    while (!stop_) {
      // Waits up to 5 ms for one event, so a set stop_ is soon noticed. The inner loop then drains
      // events already queued before the next wait.
      int got = enet_host_service(host_, &ev, 5);
      for (; got > 0; got = enet_host_check_events(host_, &ev)) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) RudpEnet::applyPeerTimeout(ev.peer, 30);
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        // The bytes are copied out because the packet is destroyed before the rule runs.
        std::string bytes(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        // The index counts received messages from 0. An empty result sends no echo, and two
        // strings send two.
        for (const auto& out : rule_(index++, bytes)) {
          ENetPacket* p = enet_packet_create(out.data(), out.size(), ENET_PACKET_FLAG_RELIABLE);
          // ENet takes ownership of the packet only when the send succeeds; after a failure it
          // must be destroyed here.
          if (enet_peer_send(ev.peer, RudpEnet::kReliableChannel, p) < 0) enet_packet_destroy(p);
        }
      }
      enet_host_flush(host_);
    }
  }

  // Declared first, so it is constructed before the constructor body creates the host and
  // destroyed after the host is gone.
  RudpEnet library_;
  Rule rule_;
  ENetHost* host_ = nullptr;
  // Atomic because the destructor sets it on the test's thread while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using Echoes = std::vector<std::string>;

// A rule with the report it must lead to. The cases fill the fields by position, so the order of
// the counts matters.
struct BadEchoCase {
  const char* name;
  RuleServer::Rule rule;
  std::string error;
  int echoed, missing, outOfOrder, duplicated, damaged;
};

}  // namespace

TEST(Client, EachKindOfBadEchoFailsWithTheFirstBadSequenceNumber) {
  // Captured by reference in the "swapped" rule, so it must outlive the server that runs the rule.
  std::string held;
  BadEchoCase cases[] = {
      {"skipped", [](uint32_t i, const std::string& b) { return i == 3 ? Echoes{} : Echoes{b}; },
       "message 3 missing: message 4 arrived before it", 9, 1, 0, 0, 0},
      {"swapped",
       [&held](uint32_t i, const std::string& b) {
         // Message 3 is held back and sent after 4, so the client sees 2, 4, 3, 5. The error is
         // still the one from the arrival of 4, but the late echo moves 3 from missing to out of
         // order.
         if (i == 3) {
           held = b;
           return Echoes{};
         }
         return i == 4 ? Echoes{b, held} : Echoes{b};
       },
       "message 3 missing: message 4 arrived before it", 9, 0, 1, 0, 0},
      {"twice",
       [](uint32_t i, const std::string& b) {
         // The extra copy counts as duplicated and the first one as echoed, hence 10 echoed and 1
         // duplicated.
         return i == 3 ? Echoes{b, b} : Echoes{b};
       },
       "message 3 duplicated", 10, 0, 0, 1, 0},
      {"payload byte flipped",
       [](uint32_t i, const std::string& b) {
         std::string out = b;
         // Flips one bit behind the header, so the sequence number and length still match and only
         // the payload check can fail.
         if (i == 3) out[RudpMessage::kHeaderSize + 4] ^= 1;
         return Echoes{out};
       },
       "message 3 damaged: payload byte 4 differs", 9, 0, 0, 0, 1},
      {"another message's payload",
       [](uint32_t i, const std::string& b) {
         if (i != 3) return Echoes{b};
         // Message 4 with its first four bytes taken from message 3: it passes as number 3 but
         // carries the payload of 4, which differs from byte 0 on.
         return Echoes{RudpMessage::generate(4, 0, b.size()).replace(0, 4, b.substr(0, 4))};
       },
       "message 3 damaged: payload byte 0 differs", 9, 0, 0, 0, 1},
      {"truncated",
       [](uint32_t i, const std::string& b) {
         // Of 256 bytes, 240 are payload. Cutting the last leaves 239 while the length field still
         // says 240.
         return Echoes{i == 3 ? b.substr(0, b.size() - 1) : b};
       },
       "message 3 damaged: length field 240 but 239 payload bytes", 9, 0, 0, 0, 1},
      {"never sent",
       [](uint32_t i, const std::string& b) {
         // With ten messages only 0 to 9 are sent, so 99 counts as damaged, and 3, never echoed,
         // as missing too.
         return i == 3 ? Echoes{RudpMessage::generate(99, 0, 256)} : Echoes{b};
       },
       "message 99 damaged: its sequence number was never sent", 9, 1, 0, 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case restarts the index at 0, so i == 3 means message 3 every time.
    RuleServer server(c.rule);
    RudpClientOptions o;
    o.to = {0x7f000001, server.port()};
    o.count = 10;
    o.sizes = {256};
    RudpReport r = RudpClient(o).run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.outOfOrder, c.outOfOrder);
    EXPECT_EQ(r.duplicated, c.duplicated);
    EXPECT_EQ(r.damaged, c.damaged);
    EXPECT_EQ(r.echoed, c.echoed) << r.summary;
  }
}

// A server that acknowledges every line but echoes none: the interactive client gives up after
// twice the peer time-out, as a scripted run does, while its input is still open.
TEST(Client, InteractiveGivesUpOnAServerThatNeverEchoes) {
  RuleServer server([](uint32_t, const std::string&) { return Echoes{}; });
  RudpClientOptions o;
  o.to = {0x7f000001, server.port()};
  o.peerTimeoutSeconds = 2;  // above the library's half-second pings
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  // The pipe buffers the line, so this write returns before anyone reads it. The write end stays
  // open, so the client sees no end of input.
  ASSERT_EQ(::write(input[1], "hello\n", 6), 6);
  std::ostringstream out;
  auto session =
      std::async(std::launch::async, [&] { return RudpClient(o).interactive(input[0], out); });
  // Kept in a variable rather than asserted here: an early return would block in the future's
  // destructor if the client were still waiting on the pipe.
  const bool ended = session.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  ::close(input[1]);  // lets a client that waits for the input's end go, too
  RudpReport r = session.get();
  ::close(input[0]);
  EXPECT_TRUE(ended) << "the client waited on an open input";
  EXPECT_EQ(r.exitCode, 1);
  // Twice the 2 s peer time-out gives the 4 s in the message.
  EXPECT_EQ(r.error, "line 1 missing: no echo for 4 s on a live connection");
  EXPECT_EQ(r.missing, 1);
}
