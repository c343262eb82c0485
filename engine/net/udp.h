#pragma once
// UDP on the loopback address only.
//
// The reliable-UDP sample and its fault relay talk to this machine and nothing
// else, so every address they are given goes through parseLoopbackEndpoint:
//   "127.0.0.1:4000"   accepted (any dotted address in 127.0.0.0/8)
//   "localhost:4000"   accepted as 127.0.0.1, without a name lookup (a lookup
//                      could send a DNS query off the machine)
//   "0.0.0.0:4000", "10.0.0.1:4000", "[::1]:4000", "example.org:4000",
//   "127.0.0.1", "127.0.0.1:70000"   refused, with the reason in `error`
// Nothing here creates a socket before the address has been accepted.
//
// probeRefused tells a closed port from one that is merely quiet: it sends one
// empty datagram from a connected socket; on loopback a closed port answers at
// once with port-unreachable, and the next receive fails with ECONNREFUSED.
// Silence (or any answer) within `timeout` means "not refused". A listening
// reliable-UDP server ignores the empty datagram: it is shorter than any header.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct UdpEndpoint {
  uint32_t address = 0x7f000001;  // IPv4, host byte order
  int port = 0;

  std::string host() const;      // dotted, "127.0.0.1"
  std::string toString() const;  // "127.0.0.1:4000"
};

// A dotted IPv4 literal in 127.0.0.0/8 or "localhost"; nullopt with `error` set otherwise.
std::optional<uint32_t> parseLoopbackAddress(const std::string& text, std::string& error);

// "ADDR:PORT" with ADDR as parseLoopbackAddress takes it and PORT in 1..65535, or
// 0..65535 when `allowPortZero` (a listening socket that takes any free port).
std::optional<UdpEndpoint> parseLoopbackEndpoint(const std::string& text, bool allowPortZero,
                                                 std::string& error);

// A port number in 1..65535 (0..65535 when `allowZero`); nullopt with `error` set otherwise.
std::optional<int> parsePort(const std::string& text, bool allowZero, std::string& error);

// True when `endpoint` answered an empty datagram with port-unreachable within `timeout`.
bool probeRefused(const UdpEndpoint& endpoint, std::chrono::milliseconds timeout);

}  // namespace engine
