// Loopback endpoints: what is accepted, what is refused and why, and the probe that
// tells a closed port from a quiet one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "engine/net/udp.h"
#include "rudp_fixture.h"

using engine::parseLoopbackEndpoint;

TEST(LoopbackEndpoint, AcceptsLoopbackLiteralsAndLocalhost) {
  struct Case {
    const char* text;
    // Passed on to the parser: port 0 is accepted only when this is true, as in the last case.
    bool portZero;
    uint32_t address;
    int port;
  } cases[] = {
      {"127.0.0.1:4000", false, 0x7f000001, 4000}, {"127.1.2.3:65535", false, 0x7f010203, 65535},
      {"localhost:1", false, 0x7f000001, 1},       {"LocalHost:80", false, 0x7f000001, 80},
      {"127.0.0.1:0", true, 0x7f000001, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    auto e = parseLoopbackEndpoint(c.text, c.portZero, error);
    // Stops before e is dereferenced when the parser refuses the text.
    ASSERT_TRUE(e) << c.text << ": " << error;
    EXPECT_EQ(e->address, c.address) << c.text;
    EXPECT_EQ(e->port, c.port) << c.text;
  }
  EXPECT_EQ((engine::UdpEndpoint{0x7f000001, 4000}).toString(), "127.0.0.1:4000");
}

TEST(LoopbackEndpoint, RefusesEverythingElseWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"10.0.0.1:4000", "not a loopback address"},
      {"192.168.1.1:4000", "not a loopback address"},
      {"8.8.8.8:53", "not a loopback address"},
      {"0.0.0.0:4000", "every interface"},
      {"example.org:4000", "not looked up"},
      {"localhost.localdomain:4000", "not looked up"},
      {"[::1]:4000", "IPv6"},
      {"::1", "IPv6"},
      {"127.0.0.1", "no port"},
      {"127.0.0.1:", "bad port"},
      {"127.0.0.1:0", "bad port"},
      {"127.0.0.1:70000", "bad port"},
      {"127.0.0.1:-1", "bad port"},
      {"127.0.0.1:80x", "bad port"},
      {"127.0.0.01:4000", "not a dotted IPv4 address"},
      {"127.0.1:4000", "not a dotted IPv4 address"},
      {"127.0.0.256:4000", "not a dotted IPv4 address"},
      {":4000", "no address"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseLoopbackEndpoint(c.text, false, error)) << c.text;
    // Looks for the reason as a part of the error, so the wording around it may change.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

TEST(ProbeRefused, TellsAClosedPortFromAQuietOne) {
  // The port was free a moment ago and nothing holds it, so another process could in principle
  // take it before the probe.
  int closedPort = rudptest::freeUdpPort();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine::probeRefused({0x7f000001, closedPort}, std::chrono::milliseconds(2000)));
  // The refusal has to end the probe early: 500 ms is far below the 2000 ms it was allowed to
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  // Bound but never read, so the kernel accepts the probe's datagram and no refusal comes back.
  rudptest::UdpSocket quiet;
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine::probeRefused({0x7f000001, quiet.port()}, std::chrono::milliseconds(200)));
  // The probe must use its whole wait before it reports no refusal; 190 instead of 200 ms leaves
  // room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}
