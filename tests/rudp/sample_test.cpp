// The sample end to end in one process: the echo server, the client and, where the
// case asks for it, the fault relay between them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "engine/net/udp_relay.h"
#include "rudp/RudpClient.h"
#include "rudp/RudpEchoServer.h"
#include "rudp/RudpEnet.h"
#include "rudp/RudpMessage.h"
#include "rudp_fixture.h"

using namespace std::chrono_literals;

namespace {

// An echo server, and optionally a relay with the same faults both ways in front of it.
class Sample {
 public:
  // Starts the server before building the relay, because the relay's target is the port the server
  // holds once it runs. Without faults the constructor returns early, relay_ stays empty and
  // clients talk to the server directly. A failed start is only an EXPECT, so the test goes on and
  // the error text is in its output.
  explicit Sample(std::optional<engine::UdpFaults> faults = std::nullopt, uint64_t seed = 1) {
    std::string error;
    EXPECT_TRUE(server_.start(error)) << error;
    if (!faults) return;
    engine::UdpRelayOptions options;
    options.target = {0x7f000001, server_.port()};
    // One set of faults serves both directions, so a round trip meets them twice.
    options.up = options.down = *faults;
    options.seed = seed;
    relay_.emplace(options);
    EXPECT_TRUE(relay_->start(error)) << error;
  }

  RudpClientOptions client() const {
    RudpClientOptions o;
    // The relay's port wins when there is one. Using the server's port in a fault case would
    // bypass the faults, and the counter checks would then find nothing.
    o.to = {0x7f000001, relay_ ? relay_->port() : server_.port()};
    o.connectTimeoutSeconds = 10;  // at 30% loss the handshake may need a few tries
    return o;
  }
  // Null means the case runs without a relay. The pointer is into this Sample and ends with it.
  const engine::UdpRelay* relay() const { return relay_ ? &*relay_ : nullptr; }

 private:
  RudpEchoServer server_;
  // Declared after server_, so it is destroyed first and the relay goes away before the server it
  // forwards to.
  std::optional<engine::UdpRelay> relay_;
};

void expectAllInOrder(const RudpReport& r, int count) {
  EXPECT_EQ(r.exitCode, 0) << r.error << "\n" << r.summary;
  EXPECT_EQ(r.echoed, count);
  // The four counts are added so that one check covers them. The summary in the failure text tells
  // which one was not zero.
  EXPECT_EQ(r.missing + r.outOfOrder + r.duplicated + r.damaged, 0) << r.summary;
  // rfind with start position 0 tests for a prefix: for a count of 200 the summary must begin "200
  // of 200 echoed in order, ". The timings after it vary and are left out.
  EXPECT_EQ(r.summary.rfind(std::to_string(count) + " of " + std::to_string(count) +
                                " echoed in order, 0 missing, 0 duplicated, 0 damaged; ",
                            0),
            0u)
      << r.summary;
}

// Only the drop rate varies between cases. It applies in each direction, so at 0.3 a datagram and
// its answer both get through about 0.7 * 0.7 = 49% of the time.
engine::UdpFaults lossy(double drop) {
  return {.drop = drop, .duplicate = 0.05, .reorder = 0.1, .delayMinMs = 0, .delayMaxMs = 5};
}

struct ReliableCase {
  const char* name;
  std::optional<engine::UdpFaults> faults;
  uint64_t seed;
  int count;
  std::vector<size_t> sizes;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const ReliableCase& c, std::ostream* os) {
  *os << c.name;
}

class ReliableChannel : public testing::TestWithParam<ReliableCase> {};

}  // namespace

TEST_P(ReliableChannel, EveryMessageExactlyOnceInOrderIntact) {
  const ReliableCase& c = GetParam();
  Sample sample(c.faults, c.seed);
  RudpClientOptions o = sample.client();
  o.count = c.count;
  o.sizes = c.sizes;
  // Taken after the Sample is up, so the 60 s limit covers the client's run and not the start of
  // server and relay.
  auto start = std::chrono::steady_clock::now();
  RudpReport r = RudpClient(o).run();
  expectAllInOrder(r, c.count);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  // A relay exists exactly when faults were given, so past this return c.faults holds a value and
  // can be dereferenced.
  if (!sample.relay()) return;
  auto up = sample.relay()->upCounters(), down = sample.relay()->downCounters();
  // These checks prove that the case really met its faults. Without them a relay that dropped
  // nothing would let the test pass for the wrong reason. Both directions are summed because
  // either one alone may have had few hits.
  if (c.faults->drop > 0) {
    EXPECT_GT(up.dropped + down.dropped, 0u);
    EXPECT_GT(r.resent, 0u) << "the losses were made good by resending";
  }
  if (c.faults->corrupt > 0) {
    EXPECT_GT(up.corrupted + down.corrupted, 0u);
  }
  if (c.faults->duplicate > 0) {
    EXPECT_GT(up.duplicated + down.duplicated, 0u);
  }
}

// The lambda turns each case's name into the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReliableChannel,
    testing::Values(
        // 20 KiB messages are split into fragments and put back together.
        ReliableCase{
            "NoRelayMixedSizes", std::nullopt, 1, 1000, {16, 100, 1000, 1400, 5000, 20480}},
        ReliableCase{"Drop10", lossy(0.1), 11, 200, {256}},
        ReliableCase{"Drop20", lossy(0.2), 12, 200, {256}},
        ReliableCase{"Drop30", lossy(0.3), 13, 200, {256}},
        // Fragmented messages at 10%; at 30% fragments back off for minutes, so not there.
        ReliableCase{"Fragmented20KiBDrop10", engine::UdpFaults{.drop = 0.1}, 14, 20, {20480}},
        // Checksums on both ends: a flipped byte drops the datagram, which is sent again.
        ReliableCase{"Corrupt5", engine::UdpFaults{.corrupt = 0.05}, 15, 500, {256, 1000}}),
    [](const testing::TestParamInfo<ReliableCase>& info) { return info.param.name; });

TEST(UnreliableChannel, CountsLossesWithoutFailing) {
  Sample sample(engine::UdpFaults{.drop = 0.2}, 21);
  RudpClientOptions o = sample.client();
  o.count = 500;
  o.sizes = {256};
  o.unreliable = true;
  RudpReport r = RudpClient(o).run();
  EXPECT_EQ(r.exitCode, 0) << r.error;
  // A message survives with chance 0.8 * 0.8 = 0.64, so about 180 of 500 are lost. The bound of 50
  // lies far below that to leave room for chance.
  EXPECT_GT(r.lost, 50) << r.summary;  // about 36% of round trips lose one way or the other
  // Each message must end in exactly one of these three counts; a late echo counts as neither
  // echoed nor lost.
  EXPECT_EQ(r.echoed + r.lost + r.late, 500) << r.summary;
  EXPECT_EQ(r.damaged + r.duplicated, 0);
  EXPECT_NE(r.summary.find("echoed on the unreliable channel, " + std::to_string(r.lost) + " lost"),
            std::string::npos)
      << r.summary;
}

TEST(Client, FourAtOnceEachVerified) {
  Sample sample;
  std::vector<std::future<RudpReport>> runs;
  for (int i = 0; i < 4; ++i) {
    RudpClientOptions o = sample.client();
    o.count = 500;
    o.sizes = {64, 1024, 3000};
    // The options are captured by value because o ends with each pass of the loop while its client
    // still runs. The async policy gives each client its own thread; a deferred one would run only
    // at get(), one after another.
    runs.push_back(std::async(std::launch::async, [o] { return RudpClient(o).run(); }));
  }
  for (auto& run : runs) expectAllInOrder(run.get(), 500);
}

// Messages of the format's largest size go both ways, however many are sent at once; one byte
// more is never taken, so a peer cannot make the server hold more than the format allows.
TEST(EchoServer, TakesMessagesUpToTheFormatsLargestSizeOnly) {
  Sample sample;
  RudpClientOptions o = sample.client();
  o.count = 6;
  o.window = 6;
  o.sizes = {RudpMessage::kMaxSize};
  expectAllInOrder(RudpClient(o).run(), 6);

  // A peer with the library's own limits, which would send 32 MB.
  RudpEnet library;
  ENetHost* host = enet_host_create(nullptr, 1, RudpEnet::kChannels, 0, 0);
  ASSERT_TRUE(host);
  host->checksum = enet_crc32;
  ENetAddress to = RudpEnet::addressOf(o.to);
  ENetPeer* peer = enet_host_connect(host, &to, RudpEnet::kChannels, 0);
  ENetEvent ev;
  ASSERT_GT(enet_host_service(host, &ev, 3000), 0);
  ASSERT_EQ(ev.type, ENET_EVENT_TYPE_CONNECT);
  auto echoWithin = [&](size_t size, std::chrono::milliseconds wait) {
    std::string bytes = RudpMessage::generate(0, 0, size);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    EXPECT_EQ(enet_peer_send(peer, RudpEnet::kReliableChannel, packet), 0);
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (enet_host_service(host, &ev, 10) <= 0) continue;
      if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
      size_t got = ev.packet->dataLength;
      enet_packet_destroy(ev.packet);
      return got;
    }
    return size_t(0);
  };
  EXPECT_EQ(echoWithin(RudpMessage::kMaxSize, 5s), RudpMessage::kMaxSize);
  EXPECT_EQ(echoWithin(RudpMessage::kMaxSize + 1, 2s), 0u) << "a message past the format";
  enet_peer_reset(peer);
  enet_host_destroy(host);
}

TEST(Client, NothingListeningIsRefusedFast) {
  RudpClientOptions o;
  o.to = {0x7f000001, rudptest::freeUdpPort()};
  auto start = std::chrono::steady_clock::now();
  RudpReport r = RudpClient(o).run();
  // Far below a connect timeout, so the client has to notice the refusal itself and not wait for
  // an answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.error, "refused: nothing is listening at " + o.to.toString());
  EXPECT_TRUE(r.summary.empty());
}

TEST(Client, ASocketThatNeverAnswersTimesOut) {
  // Must stay alive through the run: it holds the port open, so datagrams arrive and are left
  // unanswered. With the port closed this would be the refused case, exit code 3 and not 4.
  rudptest::UdpSocket quiet;
  RudpClientOptions o;
  o.to = {0x7f000001, quiet.port()};
  o.connectTimeoutSeconds = 1;
  auto start = std::chrono::steady_clock::now();
  RudpReport r = RudpClient(o).run();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.error, "no answer from " + o.to.toString() + " within 1 s");
  // The lower bound shows that the client waited its full second before giving up.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 3s);
}
