// The fault relay with plain datagrams: seeded decisions, each fault as the receiver
// sees it, one direction at a time, the first client only, and its own end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "engine/net/udp_relay.h"
#include "rudp_fixture.h"

using namespace std::chrono_literals;
using rudptest::UdpSocket;

namespace {

// The prefix is nine characters long, which the reorder check relies on to find the number. Each
// index gives a different text, so a received datagram can be matched to the one sent.
std::string numbered(int i) {
  return "datagram " + std::to_string(i) + std::string(40, '.');
}

struct Trip {
  std::vector<std::string> received;  // in arrival order
  engine::UdpRelayCounters up;
};

// Sends `count` numbered datagrams from a client through a relay with `faults` upwards
// and collects what the target receives.
Trip sendUp(const engine::UdpFaults& faults, uint64_t seed, int count) {
  // Declared before the relay, so both sockets are still open when the relay is destroyed.
  UdpSocket client, target;
  engine::UdpRelayOptions options;
  options.target = {0x7f000001, target.port()};
  options.up = faults;
  options.seed = seed;
  engine::UdpRelay relay(options);
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // Trip.
  EXPECT_TRUE(relay.start(error)) << error;
  Trip trip;
  for (int i = 0; i < count; ++i) {
    client.sendTo(relay.port(), numbered(i));
    // Paced, so that the kernel drops nothing and every decision is the relay's.
    if (i % 16 == 15) std::this_thread::sleep_for(1ms);
  }
  while (auto d = target.receive(300ms)) trip.received.push_back(d->bytes);
  // Read only after the target has been silent for 300 ms, so that delayed and held datagrams are
  // counted too.
  trip.up = relay.upCounters();
  return trip;
}

}  // namespace

TEST(UdpRelay, ASeedGivesTheSameDecisionsPerDatagram) {
  engine::UdpFaults faults{.drop = 0.3, .duplicate = 0.1, .reorder = 0.1, .corrupt = 0.1};
  Trip a = sendUp(faults, 42, 300), b = sendUp(faults, 42, 300), c = sendUp(faults, 43, 300);
  // Arrival order may vary with timing between runs, so the runs are compared by what arrived, not
  // when.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(a.received), sorted(b.received));
  EXPECT_NE(sorted(a.received), sorted(c.received));
  for (const Trip* t : {&a, &b, &c}) {
    // Each datagram is either forwarded or dropped. Extra copies are counted apart, so the target
    // receives forwarded plus duplicated.
    EXPECT_EQ(t->up.forwarded + t->up.dropped, 300u);
    EXPECT_EQ(t->received.size(), t->up.forwarded + t->up.duplicated);
  }
  EXPECT_EQ(a.up.dropped, b.up.dropped);
  // 300 datagrams at a rate of 0.3 give about 90 drops; the bounds allow 30 either way.
  EXPECT_GT(a.up.dropped, 60u);
  EXPECT_LT(a.up.dropped, 120u);
  EXPECT_GT(a.up.duplicated, 0u);
  EXPECT_GT(a.up.reordered, 0u);
  EXPECT_GT(a.up.corrupted, 0u);
}

TEST(UdpRelay, EachFaultAsTheReceiverSeesIt) {
  // Corrupt: exactly one byte differs, flipped.
  Trip corrupt = sendUp({.corrupt = 1}, 1, 50);
  ASSERT_EQ(corrupt.received.size(), 50u);
  for (size_t i = 0; i < corrupt.received.size(); ++i) {
    // With corruption as the only fault the order is kept, so the i-th arrival is compared with
    // the i-th datagram sent.
    std::string sent = numbered(static_cast<int>(i)), got = corrupt.received[i];
    ASSERT_EQ(got.size(), sent.size());
    int differing = 0;
    for (size_t k = 0; k < sent.size(); ++k) {
      if (sent[k] == got[k]) continue;
      ++differing;
      // The XOR is done in int, so the cast back to char is needed: '.' (0x2e) becomes 0xd1, which
      // is negative where char is signed and would not equal 209.
      EXPECT_EQ(static_cast<char>(sent[k] ^ 0xff), got[k]);
    }
    EXPECT_EQ(differing, 1) << i;
  }

  // Duplicate: every datagram twice.
  Trip dup = sendUp({.duplicate = 1}, 1, 50);
  EXPECT_EQ(dup.received.size(), 100u);
  // Counts the extra copies only: 50 sent and 50 copies make the 100 received.
  EXPECT_EQ(dup.up.duplicated, 50u);

  // Reorder: all arrive, and later ones overtake the held ones.
  Trip reorder = sendUp({.reorder = 0.3}, 5, 100);
  ASSERT_EQ(reorder.received.size(), 100u);
  int overtaken = 0;
  for (size_t i = 1; i < reorder.received.size(); ++i) {
    auto index = [](const std::string& s) { return std::stoi(s.substr(9)); };
    // Adds 1 whenever an arrival has a lower number than the one just before it: 0, 2, 1, 3 counts
    // one. The parse skips the nine-character prefix and stops at the first dot.
    overtaken += index(reorder.received[i]) < index(reorder.received[i - 1]);
  }
  // A rate of 0.3 over 100 datagrams holds about 30, so more than 10 leaves a wide margin.
  EXPECT_GT(reorder.up.reordered, 10u);
  EXPECT_GT(overtaken, 10);

  // Drop everything: nothing arrives.
  Trip drop = sendUp({.drop = 1}, 1, 20);
  EXPECT_TRUE(drop.received.empty());
  EXPECT_EQ(drop.up.dropped, 20u);
}

TEST(UdpRelay, DelaysWithinTheRange) {
  UdpSocket client, target;
  engine::UdpRelayOptions options;
  options.target = {0x7f000001, target.port()};
  options.up = {.delayMinMs = 30, .delayMaxMs = 40};
  engine::UdpRelay relay(options);
  std::string error;
  ASSERT_TRUE(relay.start(error)) << error;
  for (int i = 0; i < 5; ++i) {
    // Taken before the send, so the measured time covers the whole trip. One datagram is under way
    // at a time, and 29 ms leaves 1 ms below the minimum delay for rounding.
    auto sent = std::chrono::steady_clock::now();
    client.sendTo(relay.port(), numbered(i));
    ASSERT_TRUE(target.receive(1000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 29ms);
  }
}

TEST(UdpRelay, ServesTheFirstClientBothWaysWithFaultsPerDirection) {
  UdpSocket prober, client, other, target;
  engine::UdpRelayOptions options;
  options.target = {0x7f000001, target.port()};
  // Only the way back drops, so the greeting must still arrive while the answer must not.
  options.down = {.drop = 1};
  engine::UdpRelay relay(options);
  std::string error;
  ASSERT_TRUE(relay.start(error)) << error;

  // Sent before the real client: had the relay taken the prober as its first client, "hello" would
  // not get through.
  prober.sendTo(relay.port(), "");  // an empty probe adopts nobody
  client.sendTo(relay.port(), "hello");
  auto up = target.receive(1000ms);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->bytes, "hello");
  other.sendTo(relay.port(), "intruder");
  EXPECT_FALSE(target.receive(100ms));

  // The target sees the relay as the sender, so it answers to the port the datagram came from, not
  // to the client's own.
  target.sendTo(up->fromPort, "answer");
  EXPECT_FALSE(client.receive(100ms));  // down drops everything
  // Exactly one: neither the empty probe nor the second client's datagram was forwarded.
  EXPECT_EQ(relay.upCounters().forwarded, 1u);
  EXPECT_EQ(relay.downCounters().dropped, 1u);
}

TEST(UdpRelay, StopsAfterItsLifetimeAndRefusesBadOptions) {
  UdpSocket target;
  engine::UdpRelayOptions options;
  options.target = {0x7f000001, target.port()};
  options.lifetimeSeconds = 0.2;
  engine::UdpRelay relay(options);
  std::string error;
  ASSERT_TRUE(relay.start(error)) << error;
  EXPECT_TRUE(relay.running());
  // Caps the wait at 3 s, so a relay that outlives its 0.2 s fails the test instead of hanging it.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (relay.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(relay.running());
  // Stopping a relay that has already ended by itself must return normally.
  relay.stop();

  // Starts from a loopback target and applies one change, so a refusal can be put down to that
  // change alone.
  auto with = [](auto change) {
    engine::UdpRelayOptions o;
    o.target = {0x7f000001, 9};
    change(o);
    return o;
  };
  struct Case {
    const char* name;
    engine::UdpRelayOptions options;
  } cases[] = {
      {"public target", with([](auto& o) {
         o.target = {0x08080808, 53};
       })},
      {"any-interface listener", with([](auto& o) { o.listenAddress = 0; })},
      {"target port 0", with([](auto& o) { o.target.port = 0; })},
      {"rate above 1", with([](auto& o) { o.up.drop = 1.5; })},
      {"inverted delay", with([](auto& o) { o.down.delayMinMs = 5, o.down.delayMaxMs = 1; })},
  };
  for (auto& c : cases) {
    engine::UdpRelay bad(c.options);
    std::string why;
    EXPECT_FALSE(bad.start(why)) << c.name;
    // A refusal must also say why, but the wording is left open.
    EXPECT_FALSE(why.empty()) << c.name;
  }
}
