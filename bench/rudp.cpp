// The reliable-UDP sample against plain sockets in the same run: the round trip of one
// 64-byte message in flight against a plain UDP echo, the throughput of 1 KiB messages
// with 64 in flight against a TCP echo (TCP_NODELAY), and 1,000 messages of 256 bytes
// through the fault relay at 10%, 20% and 30% loss each way.
//
//   build/bench/bench_rudp    (the *_median rows are the figures to compare)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/net/udp_relay.h"
#include "rudp/RudpClient.h"
#include "rudp/RudpEchoServer.h"
#include "rudp/RudpMessage.h"

using Clock = std::chrono::steady_clock;

namespace {

// Used by the sample's run and by both loops of the UDP echo, so the two round-trip rows cover the
// same number of messages.
constexpr int kRoundTrips = 5000;
constexpr int kThroughputMessages = 50000;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into
// `port`. The caller owns the descriptor and closes it.
int boundSocket(int type, int& port) {
  int fd = ::socket(AF_INET, type, 0);
  auto a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Takes the samples by value, so sorting leaves the caller's order alone. With 5,000 samples, q =
// 0.99 picks index 4950; q = 1 would give 5000 and is clamped to 4999. An empty set gives 0.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// The non-zero exit code is what makes report() mark the run as skipped with this text.
RudpReport failed(const std::string& error) {
  RudpReport r;
  r.exitCode = -1;
  r.error = error;
  return r;
}

// Runs one client against a fresh echo server, with a relay between them when faults are given.
// Server and relay are locals, so both outlive the client's run and the relay is destroyed first.
RudpReport runSample(RudpClientOptions o, const engine::UdpFaults* faults = nullptr,
                     uint64_t seed = 1) {
  RudpEchoServer server;
  std::string error;
  if (!server.start(error)) return failed(error);
  o.to = {0x7f000001, server.port()};
  std::unique_ptr<engine::UdpRelay> relay;
  if (faults) {
    engine::UdpRelayOptions options;
    // The target has to be copied while o.to still names the server; o.to.port is redirected to
    // the relay only after it has started.
    options.target = o.to;
    options.up = options.down = *faults;
    options.seed = seed;
    relay = std::make_unique<engine::UdpRelay>(options);
    if (!relay->start(error)) return failed(error);
    o.to.port = relay->port();
  }
  return RudpClient(o).run();
}

void report(benchmark::State& state, const RudpReport& r) {
  // The counters below are still filled in after a failure, which is why the rates guard against a
  // run of zero seconds.
  if (r.exitCode != 0) state.SkipWithError(r.error.c_str());
  state.counters["seconds"] = r.seconds;
  state.counters["msg_per_s"] = r.seconds > 0 ? r.echoed / r.seconds : 0;
  state.counters["MB_per_s"] =
      r.seconds > 0 ? static_cast<double>(r.bytesEchoed) / r.seconds / 1e6 : 0;
  state.counters["p50_us"] = r.rttP50Ms * 1000;
  state.counters["p99_us"] = r.rttP99Ms * 1000;
  state.counters["resent"] = static_cast<double>(r.resent);
  state.counters["in_order"] = r.echoed == r.count;
}

void BM_RudpRoundTrip64(benchmark::State& state) {
  for (auto _ : state) {
    RudpClientOptions o;
    o.count = kRoundTrips;
    o.sizes = {64};
    o.window = 1;
    report(state, runSample(o));
  }
}

void BM_UdpEchoRoundTrip64(benchmark::State& state) {
  for (auto _ : state) {
    int serverPort = 0, clientPort = 0;
    int server = boundSocket(SOCK_DGRAM, serverPort), client = boundSocket(SOCK_DGRAM, clientPort);
    // The thread answers exactly as many datagrams as the client sends, then ends so that it can
    // be joined. Both loops need the same count, or one side would block in its receive.
    std::thread echo([server] {
      char buffer[2048];
      sockaddr_in from{};
      for (int i = 0; i < kRoundTrips; ++i) {
        socklen_t len = sizeof from;
        ssize_t n =
            ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        ::sendto(server, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                 len);
      }
    });
    // Connecting a datagram socket sets its peer: send needs no address, and recv takes only what
    // comes from the echo socket.
    auto to = loopback(serverPort);
    ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::vector<double> rtts;
    char buffer[2048];
    auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      // Made before the timestamp, so building the message counts in the total seconds but not in
      // the round trip.
      std::string m = RudpMessage::generate(static_cast<uint32_t>(i), 0, 64);
      auto sent = Clock::now();
      ::send(client, m.data(), m.size(), 0);
      ::recv(client, buffer, sizeof buffer, 0);
      rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Joined before the close, so the thread never uses a descriptor that is already closed.
    echo.join();
    ::close(server);
    ::close(client);
    state.counters["seconds"] = seconds;
    state.counters["p50_us"] = percentile(rtts, 0.5);
    state.counters["p99_us"] = percentile(rtts, 0.99);
  }
}

void BM_RudpThroughput1KiB(benchmark::State& state) {
  for (auto _ : state) {
    RudpClientOptions o;
    o.count = kThroughputMessages;
    o.sizes = {1024};
    o.window = 64;
    report(state, runSample(o));
  }
}

// The same messages over TCP: an echo thread writes back what it reads; the client keeps
// up to 64 messages unanswered.
void BM_TcpEchoThroughput1KiB(benchmark::State& state) {
  for (auto _ : state) {
    int port = 0;
    int listener = boundSocket(SOCK_STREAM, port);
    ::listen(listener, 1);
    // The socket is already listening here, so the client's connect can complete even before this
    // thread reaches accept.
    std::thread echo([listener] {
      int fd = ::accept(listener, nullptr, nullptr);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char buffer[65536];
      // Ends when read returns 0, that is when the client closes its socket, so the client must
      // close before it joins this thread.
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t off = 0; off < n;) {
          // A write may take only part of the data; `off` carries on from there.
          ssize_t w = ::write(fd, buffer + off, static_cast<size_t>(n - off));
          if (w <= 0) return;
          off += w;
        }
      ::close(fd);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto to = loopback(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Each message made and each echo checked as the sample's client does it.
    const size_t size = 1024;
    const uint32_t count = kThroughputMessages;
    uint32_t sent = 0, checked = 0;
    std::string out, in;
    size_t outAt = 0;
    char buffer[65536];
    bool intact = true;
    auto start = Clock::now();
    while (checked < count) {
      // The next message is made only once the last is fully written and fewer than 64 are
      // unanswered: with sent = 64 and checked = 0 it waits, and one checked echo lets one more
      // go.
      if (outAt == out.size() && sent < count && sent - checked < 64) {
        out = RudpMessage::generate(sent++, 0, size);
        outAt = 0;
      }
      // POLLOUT is asked for only while bytes are pending; a socket with room is nearly always
      // writable, and poll would otherwise return at once with nothing to do.
      pollfd p{fd, static_cast<short>(POLLIN | (outAt < out.size() ? POLLOUT : 0)), 0};
      ::poll(&p, 1, 1000);
      if (p.revents & POLLOUT) {
        ssize_t w = ::write(fd, out.data() + outAt, out.size() - outAt);
        if (w > 0) outAt += static_cast<size_t>(w);
      }
      if (p.revents & POLLIN) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        in.append(buffer, static_cast<size_t>(n));
        size_t at = 0;
        // TCP keeps no message boundaries, so whole messages are cut from what has gathered. With
        // 2,500 bytes, two are checked, `at` ends at 2048, and 452 bytes wait for the next read.
        for (; in.size() - at >= size; at += size, ++checked) {
          RudpMessage m;
          std::string why;
          // The sequence must equal the number already checked, which catches a lost or reordered
          // echo. Once false, `intact` stays false and later messages are counted without
          // decoding.
          intact = intact && RudpMessage::decode(std::string_view(in).substr(at, size), m, why) &&
                   m.sequence == checked && m.hasPattern(why);
        }
        in.erase(0, at);
      }
    }
    // Counts the messages checked rather than those planned, so a connection that ends early is
    // not credited with the rest.
    const double total = static_cast<double>(size) * checked;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    echo.join();
    ::close(listener);
    state.counters["seconds"] = seconds;
    if (!intact) state.SkipWithError("an echo did not match");
    state.counters["msg_per_s"] = checked / seconds;
    state.counters["MB_per_s"] = total / seconds / 1e6;
  }
}

void BM_RudpThroughRelay(benchmark::State& state) {
  // The argument is a percentage and the loss applies each way: at 20, drop is 0.2, and if losses
  // are independent about 0.8 x 0.8 = 64% of single round trips get through without a resend.
  double drop = static_cast<double>(state.range(0)) / 100;
  engine::UdpFaults faults{
      .drop = drop, .duplicate = 0.05, .reorder = 0.1, .delayMinMs = 0, .delayMaxMs = 5};
  for (auto _ : state) {
    RudpClientOptions o;
    o.count = 1000;
    o.sizes = {256};
    o.connectTimeoutSeconds = 10;
    // The loss percentage doubles as the relay's seed, so the same row passes the same seed on
    // each run.
    report(state, runSample(o, &faults, static_cast<uint64_t>(state.range(0))));
  }
}

}  // namespace

// Five runs each, reported as mean, median and spread: one run on a shared machine can
// lose a good part of its time to other work.
#define KL_PAIRED(fn)                 \
  BENCHMARK(fn)                       \
      ->Iterations(1)                 \
      ->Repetitions(5)                \
      ->ReportAggregatesOnly(true)    \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()
KL_PAIRED(BM_RudpRoundTrip64);
KL_PAIRED(BM_UdpEchoRoundTrip64);
KL_PAIRED(BM_RudpThroughput1KiB);
KL_PAIRED(BM_TcpEchoThroughput1KiB);
// Run once without repetitions, so these rows have no median to read.
BENCHMARK(BM_RudpThroughRelay)
    ->Arg(10)
    ->Arg(20)
    ->Arg(30)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
