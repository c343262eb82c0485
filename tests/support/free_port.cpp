/*
 * Lets the system choose a loopback port by binding to port 0 and reading back the number.
 */
#include "support/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace testsupport {

int boundLoopbackSocket(int type, int& port) {
  port = 0;
  int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  // Zero-initialised, so sin_port is 0, which asks for a free port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

int freeLoopbackPort(int type) {
  int port = 0;
  int fd = boundLoopbackSocket(type, port);
  // Closing releases the port, so another process could take it before the caller does.
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace testsupport
