// Raw loopback TCP between two threads of the benchmark, with no client library: the figures that the
// client's are compared with. Both ends set TCP_NODELAY and leave the socket buffers to the kernel.
#ifndef KORVANE_BENCH_LOOPBACK_H_
#define KORVANE_BENCH_LOOPBACK_H_

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace korvane {
namespace bench {

typedef std::chrono::steady_clock Clock;

// One measured series: operations, and the latency of each in microseconds.
struct Series {
  std::vector<double> latencies;
  double seconds = 0;
  double bytesPerOperation = 0;

  double opsPerSecond() const { return seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0; }
  double megabytesPerSecond() const { return opsPerSecond() * bytesPerOperation / (1024.0 * 1024.0); }
  // The latency at fraction q (0.5, 0.99) of the sorted series; sorts it.
  double percentile(double q);
};

// Round trips of `requestBytes` answered by `replyBytes`, one at a time, for `duration`.
Series loopbackRoundTrips(size_t requestBytes, size_t replyBytes, std::chrono::milliseconds duration);

// One thread streams 1 MB sends to another for `duration`; each "operation" is one megabyte received.
Series loopbackStream(std::chrono::milliseconds duration);

// Throws std::runtime_error with the system's text when `ok` is false.
void check(bool ok, const char* what);

// 127.0.0.1 at `port` (0: any port).
sockaddr_in loopbackAddress(int port);

// A new TCP socket bound to a free port of 127.0.0.1, and that address.
int bindLoopback(sockaddr_in& address);

}  // namespace bench
}  // namespace korvane

#endif  // KORVANE_BENCH_LOOPBACK_H_
