// Shim preloaded into the sample programs by their smoke tests and by scripts/run-sample.sh --quick.
// - KORVANE_SAMPLE_MEMBER_PORT: a connect to 127.0.0.1:5701 goes to this port instead, so that every test runs
//   its own member on an ephemeral port while the programs keep their built-in address.
// - KORVANE_SAMPLE_SLEEP_DIVISOR: the sleeps of the program's main thread (the samples' own pauses, such as the
//   queue producer's second per item) last this many times shorter. The library's threads are left alone.
// Without the variables nothing is changed.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned short kSampleMemberPort = 5701;
constexpr long kMaxDivisor = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;

typedef int (*ConnectFunction)(int, const struct sockaddr*, socklen_t);
typedef int (*NanosleepFunction)(const struct timespec*, struct timespec*);

// The variable's value when it is a decimal number in [1, max], else 0.
long positiveNumber(const char* name, long max) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0 || value > max) return 0;
  return value;
}

bool onMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace

extern "C" int connect(int socket, const struct sockaddr* address, socklen_t length) {
  static const ConnectFunction next = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
  static const unsigned short port =
      static_cast<unsigned short>(positiveNumber("KORVANE_SAMPLE_MEMBER_PORT", 65535));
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

// The standard library's sleep_for, and so the library's sleep on a thread of the program's own, ends here.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  static const NanosleepFunction next = reinterpret_cast<NanosleepFunction>(dlsym(RTLD_NEXT, "nanosleep"));
  static const long divisor = positiveNumber("KORVANE_SAMPLE_SLEEP_DIVISOR", kMaxDivisor);
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (divisor <= 1 || request == nullptr || request->tv_sec < 0 || request->tv_nsec < 0 ||
      request->tv_nsec >= kNanosPerSecond || !onMainThread()) {
    return next(request, remaining);
  }
  // Whole seconds of the request divided first, so that no product overflows.
  const int64_t seconds = request->tv_sec;
  const int64_t nanos = (seconds % divisor) * kNanosPerSecond / divisor + request->tv_nsec / divisor;
  struct timespec shorter;
  shorter.tv_sec = static_cast<time_t>(seconds / divisor + nanos / kNanosPerSecond);
  shorter.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
  // A remaining time is of the shortened sleep; the callers here only loop on it.
  return next(&shorter, remaining);
}
