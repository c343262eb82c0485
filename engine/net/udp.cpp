#include "engine/net/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

namespace engine {
namespace {

bool allDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Four decimal fields 0..255 without leading zeros ("010" could be read as octal elsewhere).
std::optional<uint32_t> dottedQuad(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 4) return std::nullopt;
  uint32_t address = 0;
  for (const auto& p : parts) {
    if (!allDigits(p) || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return std::nullopt;
    int v = std::stoi(p);
    if (v > 255) return std::nullopt;
    address = address << 8 | static_cast<uint32_t>(v);
  }
  return address;
}

}  // namespace

std::string UdpEndpoint::host() const {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xff) + "." +
         std::to_string(address >> 8 & 0xff) + "." + std::to_string(address & 0xff);
}

std::string UdpEndpoint::toString() const {
  return host() + ":" + std::to_string(port);
}

std::optional<uint32_t> parseLoopbackAddress(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = "no address given";
    return std::nullopt;
  }
  if (lower(text) == "localhost") return 0x7f000001;
  if (text.find(':') != std::string::npos || text.front() == '[') {
    error = text + " is an IPv6 address: only IPv4 loopback addresses (127.x.x.x) are supported";
    return std::nullopt;
  }
  auto address = dottedQuad(text);
  if (!address) {
    bool numeric = std::all_of(text.begin(), text.end(),
                               [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    error = numeric ? text + " is not a dotted IPv4 address"
                    : text +
                          " is a name: only 127.x.x.x or localhost are accepted, names are "
                          "not looked up";
    return std::nullopt;
  }
  if (*address == 0) {
    error = "0.0.0.0 would mean every interface: only loopback addresses (127.x.x.x) are allowed";
    return std::nullopt;
  }
  if (*address >> 24 != 127) {
    error = text + " is not a loopback address: only 127.x.x.x is allowed";
    return std::nullopt;
  }
  return address;
}

std::optional<int> parsePort(const std::string& text, bool allowZero, std::string& error) {
  int port = -1;
  if (allDigits(text) && text.size() <= 5)
    std::from_chars(text.data(), text.data() + text.size(), port);
  if (port < (allowZero ? 0 : 1) || port > 65535) {
    error = "bad port \"" + text + "\": expected " + (allowZero ? "0" : "1") + "-65535";
    return std::nullopt;
  }
  return port;
}

std::optional<UdpEndpoint> parseLoopbackEndpoint(const std::string& text, bool allowPortZero,
                                                 std::string& error) {
  if (!text.empty() && text.front() == '[') {
    error = text + " is an IPv6 address: only IPv4 loopback addresses (127.x.x.x) are supported";
    return std::nullopt;
  }
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "no port in \"" + text + "\": expected ADDR:PORT, e.g. 127.0.0.1:4000";
    return std::nullopt;
  }
  auto address = parseLoopbackAddress(text.substr(0, colon), error);
  if (!address) return std::nullopt;
  auto port = parsePort(text.substr(colon + 1), allowPortZero, error);
  if (!port) return std::nullopt;
  return UdpEndpoint{*address, *port};
}

bool probeRefused(const UdpEndpoint& endpoint, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7f000001);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(endpoint.address);
  remote.sin_port = htons(static_cast<uint16_t>(endpoint.port));
  bool refused = false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    if (::send(fd, "", 0, 0) < 0) {
      refused = errno == ECONNREFUSED;
    } else {
      auto deadline = std::chrono::steady_clock::now() + timeout;
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char byte;
        ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n >= 0) break;  // something answered: not refused
        if (errno == ECONNREFUSED) {
          refused = true;
          break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      }
    }
  }
  ::close(fd);
  return refused;
}

}  // namespace engine
