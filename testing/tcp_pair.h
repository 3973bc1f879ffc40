// Both ends of a TCP connection on 127.0.0.1, made in one process: the
// caller's end and the end a server such as inetd hands to the program it
// starts. The listener is gone once the pair is made.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quelm::testing {

// True with both ends open (close-on-exec); false with neither.
inline bool TcpLoopbackPair(int* caller, int* server) {
  *caller = *server = -1;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const auto* any = reinterpret_cast<struct sockaddr*>(&address);
  // Port 0: the kernel picks a free one, which getsockname tells.
  bool made = bind(listener, any, sizeof address) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<struct sockaddr*>(&address), &size) == 0;
  if (made) {
    *caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes a loopback connect into the backlog without an accept.
    made = *caller >= 0 && connect(*caller, any, sizeof address) == 0 &&
           (*server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
  }
  close(listener);
  if (made) return true;
  if (*caller >= 0) close(*caller);
  *caller = -1;
  return false;
}

}  // namespace quelm::testing
