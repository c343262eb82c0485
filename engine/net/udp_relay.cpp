#include "engine/net/udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <queue>
#include <vector>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMaxHold = std::chrono::milliseconds(50);
enum Direction { kUp = 0, kDown = 1 };
enum Decision { kDrop, kCorrupt, kCorruptAt, kDuplicate, kReorder, kDelay, kDuplicateDelay };

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A number in [0, 1) that depends only on its four arguments.
double draw(uint64_t seed, int direction, uint64_t index, Decision which) {
  uint64_t h = mix(mix(mix(mix(seed) ^ static_cast<uint64_t>(direction)) ^ index) ^ which);
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

sockaddr_in socketAddress(uint32_t address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

bool validRate(double r) {
  return r >= 0 && r <= 1;
}

std::string checkFaults(const UdpFaults& f, const char* direction) {
  if (!validRate(f.drop) || !validRate(f.duplicate) || !validRate(f.reorder) ||
      !validRate(f.corrupt))
    return std::string("a ") + direction + " rate outside 0..1";
  if (f.delayMinMs < 0 || f.delayMaxMs < f.delayMinMs)
    return std::string("a bad ") + direction + " delay range";
  return {};
}

struct AtomicCounters {
  std::atomic<uint64_t> forwarded{0}, dropped{0}, duplicated{0}, reordered{0}, corrupted{0};
  UdpRelayCounters load() const { return {forwarded, dropped, duplicated, reordered, corrupted}; }
};

struct Outgoing {
  Clock::time_point due;
  uint64_t order;  // ties keep arrival order
  int direction;
  uint64_t index;  // the datagram's index in its direction
  std::string bytes;
  bool operator>(const Outgoing& o) const { return due != o.due ? due > o.due : order > o.order; }
};

struct Held {
  Clock::time_point until;
  int direction;
  uint64_t index;
  std::string bytes;
};

}  // namespace

struct UdpRelay::State {
  int listenFd = -1;
  int targetFd = -1;
  int wakeFd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  AtomicCounters counters[2];

  ~State() {
    for (int fd : {listenFd, targetFd, wakeFd})
      if (fd >= 0) ::close(fd);
  }
};

namespace {

class Relay {
 public:
  Relay(const UdpRelayOptions& options, UdpRelay::State& state) : o_(options), s_(state) {}

  void run() {
    auto end = Clock::time_point::max();
    if (o_.lifetimeSeconds > 0)
      end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(o_.lifetimeSeconds));
    std::vector<char> buffer(65536);
    while (!s_.stopping) {
      auto now = Clock::now();
      if (now >= end) break;
      sendDue(now);
      auto wake = std::min(end, now + std::chrono::seconds(1));
      if (!queue_.empty()) wake = std::min(wake, queue_.top().due);
      for (const auto& h : held_) wake = std::min(wake, h.until);
      auto wait = std::max(Clock::duration::zero(), wake - Clock::now());
      timespec ts{
          static_cast<time_t>(wait / std::chrono::seconds(1)),
          static_cast<long>((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
      pollfd fds[3] = {{s_.listenFd, POLLIN, 0}, {s_.targetFd, POLLIN, 0}, {s_.wakeFd, POLLIN, 0}};
      if (::ppoll(fds, 3, &ts, nullptr) < 0 && errno != EINTR) break;
      if (fds[0].revents) receiveFromClient(buffer);
      if (fds[1].revents) receiveFromTarget(buffer);
    }
  }

 private:
  void receiveFromClient(std::vector<char>& buffer) {
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(s_.listenFd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (n == 0) continue;
      if (!client_) client_ = from;
      if (from.sin_addr.s_addr != client_->sin_addr.s_addr || from.sin_port != client_->sin_port)
        continue;
      arrive(kUp, std::string(buffer.data(), static_cast<size_t>(n)));
    }
  }

  void receiveFromTarget(std::vector<char>& buffer) {
    for (;;) {
      ssize_t n = ::recv(s_.targetFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) {
        // A refused datagram (nothing at the target yet) is reported here; keep reading.
        if (errno == EINTR || errno == ECONNREFUSED) continue;
        return;
      }
      if (n == 0 || !client_) continue;
      arrive(kDown, std::string(buffer.data(), static_cast<size_t>(n)));
    }
  }

  void arrive(int direction, std::string bytes) {
    const UdpFaults& f = direction == kUp ? o_.up : o_.down;
    uint64_t index = next_[direction]++;
    auto& c = s_.counters[direction];
    auto d = [&](Decision which) { return draw(o_.seed, direction, index, which); };
    if (d(kDrop) < f.drop) {
      ++c.dropped;
      return;
    }
    ++c.forwarded;
    if (d(kCorrupt) < f.corrupt) {
      size_t at = static_cast<size_t>(d(kCorruptAt) * static_cast<double>(bytes.size()));
      bytes[at] = static_cast<char>(bytes[at] ^ 0xff);
      ++c.corrupted;
    }
    auto now = Clock::now();
    auto delay = [&](Decision which) {
      double ms = f.delayMinMs + d(which) * (f.delayMaxMs - f.delayMinMs);
      return std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double, std::milli>(ms));
    };
    if (d(kDuplicate) < f.duplicate) {
      ++c.duplicated;
      queue_.push({now + delay(kDuplicateDelay), order_++, direction, index, bytes});
    }
    if (d(kReorder) < f.reorder) {
      ++c.reordered;
      held_.push_back({now + delay(kDelay) + kMaxHold, direction, index, std::move(bytes)});
      return;
    }
    queue_.push({now + delay(kDelay), order_++, direction, index, std::move(bytes)});
  }

  void sendDue(Clock::time_point now) {
    while (!queue_.empty() && queue_.top().due <= now) {
      Outgoing out = queue_.top();
      queue_.pop();
      send(out.direction, out.bytes);
      // Held datagrams that arrived before this one go out right behind it: overtaken.
      for (size_t i = 0; i < held_.size();) {
        if (held_[i].direction == out.direction && held_[i].index < out.index) {
          send(held_[i].direction, held_[i].bytes);
          held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
    }
    for (size_t i = 0; i < held_.size();) {
      if (held_[i].until <= now) {
        send(held_[i].direction, held_[i].bytes);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }

  void send(int direction, const std::string& bytes) {
    if (direction == kUp) {
      ::send(s_.targetFd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    } else {
      ::sendto(s_.listenFd, bytes.data(), bytes.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&*client_), sizeof *client_);
    }
  }

  const UdpRelayOptions& o_;
  UdpRelay::State& s_;
  std::optional<sockaddr_in> client_;
  uint64_t next_[2] = {0, 0};
  uint64_t order_ = 0;
  std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<>> queue_;
  std::vector<Held> held_;
};

int boundSocket(uint32_t address, int port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Bursts of a fast sender must not be lost in the kernel before the faults decide.
  int size = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  auto a = socketAddress(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = "cannot bind " + UdpEndpoint{address, port}.toString() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

UdpRelay::UdpRelay(UdpRelayOptions options) : options_(std::move(options)) {}

UdpRelay::~UdpRelay() {
  stop();
}

bool UdpRelay::start(std::string& error) {
  if (state_) {
    error = "the relay was started already";
    return false;
  }
  if (options_.listenAddress >> 24 != 127 || options_.target.address >> 24 != 127) {
    error = "the relay listens on and forwards to loopback addresses (127.x.x.x) only";
    return false;
  }
  if (options_.target.port < 1 || options_.target.port > 65535 || options_.port < 0 ||
      options_.port > 65535) {
    error = "bad port";
    return false;
  }
  for (auto [faults, name] : {std::pair{&options_.up, "up"}, std::pair{&options_.down, "down"}}) {
    error = checkFaults(*faults, name);
    if (!error.empty()) return false;
  }
  auto state = std::make_shared<State>();
  state->listenFd = boundSocket(options_.listenAddress, options_.port, error);
  if (state->listenFd < 0) return false;
  state->targetFd = boundSocket(0x7f000001, 0, error);
  if (state->targetFd < 0) return false;
  auto target = socketAddress(options_.target.address, options_.target.port);
  if (::connect(state->targetFd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    error = std::string("connect: ") + std::strerror(errno);
    return false;
  }
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) {
    error = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(state->listenFd, reinterpret_cast<sockaddr*>(&bound), &len);
  state->port = ntohs(bound.sin_port);
  state->running = true;
  state_ = state;
  thread_ = std::thread([state, options = options_] {
    Relay(options, *state).run();
    state->running = false;
  });
  return true;
}

void UdpRelay::stop() {
  if (!state_) return;
  state_->stopping = true;
  uint64_t one = 1;
  if (::write(state_->wakeFd, &one, sizeof one) < 0) {
    // The relay still sees `stopping` within its next second of waiting.
  }
  if (thread_.joinable()) thread_.join();
}

bool UdpRelay::running() const {
  return state_ && state_->running;
}

int UdpRelay::port() const {
  return state_ ? state_->port : 0;
}

UdpRelayCounters UdpRelay::upCounters() const {
  return state_ ? state_->counters[kUp].load() : UdpRelayCounters{};
}

UdpRelayCounters UdpRelay::downCounters() const {
  return state_ ? state_->counters[kDown].load() : UdpRelayCounters{};
}

}  // namespace engine
