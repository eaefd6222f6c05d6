// Raw loopback round trips and streaming between two threads.
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace korvane {
namespace bench {
namespace {

// Measures plain TCP over loopback by pairing two connected sockets, giving one end to a helper
// thread and timing the other end on the calling thread. Both measurements fill a Series with one
// latency per completed operation and the total time. Setup errors throw through check, while a
// failed transfer just ends the loop. The helper thread uses the descriptors and locals by
// reference, so it is joined before they are closed or go away.
constexpr size_t kStreamChunk = 1024 * 1024;

void noDelay(int fd) {
  int one = 1;
  check(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0, "TCP_NODELAY");
}

// TCP keeps no message borders, so recv may deliver any part of the request and the loop collects
// the rest. End of stream and error both give false.
bool readFully(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = recv(fd, buffer + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeFully(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error; otherwise SIGPIPE would by
    // default end the process.
    ssize_t n = send(fd, buffer + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A connected pair of loopback sockets: {client, server}.
std::pair<int, int> connectedPair() {
  sockaddr_in address;
  const int listener = bindLoopback(address);
  // The kernel completes the connection into this queue, so one thread can call connect and then
  // accept without blocking itself.
  check(listen(listener, 1) == 0, "listen");
  int client = socket(AF_INET, SOCK_STREAM, 0);
  check(client >= 0, "socket");
  check(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0, "connect");
  int server = accept(listener, nullptr, nullptr);
  check(server >= 0, "accept");
  close(listener);
  noDelay(client);
  noDelay(server);
  return std::make_pair(client, server);
}

}  // namespace

// Reads errno, so it has to follow the failing call directly, with nothing between that could
// change it.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

sockaddr_in loopbackAddress(int port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

int bindLoopback(sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  check(fd >= 0, "socket");
  address = loopbackAddress(0);
  check(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0, "bind");
  socklen_t length = sizeof(address);
  // Port 0 let the kernel choose; this writes the chosen port back into the address, which
  // connectedPair then connects to.
  check(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  return fd;
}

double Series::percentile(double q) {
  if (latencies.empty()) return 0;
  std::sort(latencies.begin(), latencies.end());
  // Five values at 0.5 give index 2, the middle one. At 1.0 the product is 5, which the minimum
  // brings back to the last index, 4.
  const size_t at = std::min(latencies.size() - 1, static_cast<size_t>(static_cast<double>(latencies.size()) * q));
  return latencies[at];
}

Series loopbackRoundTrips(size_t requestBytes, size_t replyBytes, std::chrono::milliseconds duration) {
  const std::pair<int, int> fds = connectedPair();
  std::thread server([&fds, requestBytes, replyBytes] {
    std::vector<char> request(requestBytes);
    std::vector<char> reply(replyBytes);
    while (readFully(fds.second, request.data(), request.size()) &&
           writeFully(fds.second, reply.data(), reply.size())) {
    }
  });
  std::vector<char> request(requestBytes);
  std::vector<char> reply(replyBytes);
  Series series;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  while (now - start < duration) {
    // The end of one round trip is the start of the next, so the clock is read once per operation
    // and the latencies add up to the whole measured time.
    const Clock::time_point before = now;
    if (!writeFully(fds.first, request.data(), request.size()) ||
        !readFully(fds.first, reply.data(), reply.size())) {
      break;
    }
    now = Clock::now();
    series.latencies.push_back(std::chrono::duration<double, std::micro>(now - before).count());
  }
  series.seconds = std::chrono::duration<double>(now - start).count();
  // Wakes the server out of its blocking recv with an end of stream, which ends its loop. The
  // descriptors are closed only after the join, when that thread no longer uses them.
  shutdown(fds.first, SHUT_RDWR);
  server.join();
  close(fds.first);
  close(fds.second);
  return series;
}

Series loopbackStream(std::chrono::milliseconds duration) {
  const std::pair<int, int> fds = connectedPair();
  std::atomic<bool> stop(false);
  std::thread sender([&fds, &stop] {
    std::vector<char> chunk(kStreamChunk, 's');
    while (!stop.load() && writeFully(fds.second, chunk.data(), chunk.size())) {
    }
    // Tells the receiver that no more data follows; its drain loop ends on this.
    shutdown(fds.second, SHUT_WR);
  });
  std::vector<char> chunk(kStreamChunk);
  Series series;
  series.bytesPerOperation = static_cast<double>(kStreamChunk);
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  while (now - start < duration) {
    const Clock::time_point before = now;
    if (!readFully(fds.first, chunk.data(), chunk.size())) break;
    now = Clock::now();
    series.latencies.push_back(std::chrono::duration<double, std::micro>(now - before).count());
  }
  series.seconds = std::chrono::duration<double>(now - start).count();
  // The flag alone is not enough: the sender may be blocked in send on full buffers and sees it
  // only once the draining below makes room. Joining before the drain could wait forever.
  stop = true;
  // Drain until the sender has seen the stop flag and closed its side.
  while (readFully(fds.first, chunk.data(), chunk.size())) {
  }
  sender.join();
  close(fds.first);
  close(fds.second);
  return series;
}

}  // namespace bench
}  // namespace korvane
