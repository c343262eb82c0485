#pragma once
// Loopback ports for test servers and peers, picked by the system so that tests running side
// by side never share one.
#include <sys/socket.h>

namespace testsupport {

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM, optionally with SOCK_CLOEXEC) bound to
// 127.0.0.1 on a free port, which goes to `port`. -1 (and port 0) when no socket was made.
int boundLoopbackSocket(int type, int& port);

// A loopback port that nothing is bound to: it was free a moment ago.
int freeLoopbackPort(int type = SOCK_STREAM);

}  // namespace testsupport
