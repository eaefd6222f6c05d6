// Test shim preloaded into the sample programs by the smoke tests: a connect to 127.0.0.1:5701 goes to the
// port in KORVANE_SAMPLE_MEMBER_PORT instead, so that every test runs its own member on an ephemeral port
// while the programs keep their built-in address. Without the variable nothing is changed.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned short kSampleMemberPort = 5701;

typedef int (*ConnectFunction)(int, const struct sockaddr*, socklen_t);

// 0 when the variable is absent or not a port.
unsigned short redirectPort() {
  const char* text = std::getenv("KORVANE_SAMPLE_MEMBER_PORT");
  if (text == nullptr) return 0;
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || port <= 0 || port > 65535) return 0;
  return static_cast<unsigned short>(port);
}

}  // namespace

extern "C" int connect(int socket, const struct sockaddr* address, socklen_t length) {
  static const ConnectFunction next = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
  static const unsigned short port = redirectPort();
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (port != 0 && address != nullptr && length >= static_cast<socklen_t>(sizeof(sockaddr_in)) &&
      address->sa_family == AF_INET) {
    sockaddr_in target;
    std::memcpy(&target, address, sizeof(target));
    if (target.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && target.sin_port == htons(kSampleMemberPort)) {
      target.sin_port = htons(port);
      return next(socket, reinterpret_cast<const struct sockaddr*>(&target), sizeof(target));
    }
  }
  return next(socket, address, length);
}
