// The map benchmark: a raw TCP round trip on loopback as the floor, then IMap<int, std::string> get and put
// with 100-byte values through one client against the in-process test member, with 1, 4 and 16 caller
// threads; operations per second, p50 and p99 latency, and the ratios to the floor. It measures; it asserts
// nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/ILogger.h"
#include "member/codec/MemberCodecs.h"
#include "member/server/TestCluster.h"
#include "member/testing/RawClient.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {

namespace bench {
namespace {

typedef std::chrono::steady_clock Clock;

// Frame sizes of a get of an int key on map "bench" (22 + 4 + 5 + 4 + 12 + 8) and of its reply with a
// 100-character string value (22 + 1 + 4 + 8 + 4 + 100).
constexpr size_t kRequestBytes = 55;
constexpr size_t kReplyBytes = 139;

struct Result {
  std::string name;
  int threads = 1;
  double opsPerSecond = 0;
  double p50Micros = 0;
  double p99Micros = 0;
};

Result summarize(const std::string& name, int threads, std::vector<double>& latencies, double seconds) {
  Result r;
  r.name = name;
  r.threads = threads;
  r.opsPerSecond = static_cast<double>(latencies.size()) / seconds;
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    r.p50Micros = latencies[latencies.size() / 2];
    r.p99Micros = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  return r;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void noDelay(int fd) {
  int one = 1;
  check(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0, "TCP_NODELAY");
}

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
    ssize_t n = send(fd, buffer + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The floor: one thread sends a request-sized message, another answers with a reply-sized one.
Result tcpFloor(std::chrono::milliseconds duration) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  check(listener >= 0, "socket");
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0, "bind");
  check(listen(listener, 1) == 0, "listen");
  socklen_t length = sizeof(address);
  check(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");

  std::thread server([listener] {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    noDelay(fd);
    char request[kRequestBytes];
    char reply[kReplyBytes] = {};
    while (readFully(fd, request, sizeof(request)) && writeFully(fd, reply, sizeof(reply))) {
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  check(fd >= 0, "socket");
  check(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0, "connect");
  noDelay(fd);
  char request[kRequestBytes] = {};
  char reply[kReplyBytes];
  std::vector<double> latencies;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  while (now - start < duration) {
    const Clock::time_point before = now;
    if (!writeFully(fd, request, sizeof(request)) || !readFully(fd, reply, sizeof(reply))) break;
    now = Clock::now();
    latencies.push_back(std::chrono::duration<double, std::micro>(now - before).count());
  }
  const double seconds = std::chrono::duration<double>(now - start).count();
  close(fd);
  server.join();
  close(listener);
  return summarize("tcp round trip (floor)", 1, latencies, seconds);
}

// The member's share: the same get as hand-built frames from one thread, straight to the test member, with
// no client library in between (two thread hand-overs, like the floor, plus the member's own work).
Result rawMemberGet(testmember::TestCluster& cluster, std::chrono::milliseconds duration) {
  testmember::RawClient raw(cluster.address(0));
  raw.authenticate(cluster.options().groupName, cluster.options().groupPassword, true);
  testmember::codec::MapGetRequest get;
  get.name = "bench";
  get.key = testmember::intBlob(1);
  get.threadId = 1;
  std::vector<double> latencies;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  while (now - start < duration) {
    const Clock::time_point before = now;
    raw.sendRequest(get);
    if (!raw.read()) break;
    now = Clock::now();
    latencies.push_back(std::chrono::duration<double, std::micro>(now - before).count());
  }
  return summarize("raw frames, member only", 1, latencies,
                   std::chrono::duration<double>(now - start).count());
}

// `threads` callers run `operation(key)` on their own keys until the time is up.
template <typename Operation>
Result run(const std::string& name, int threads, std::chrono::milliseconds duration, Operation operation) {
  std::vector<std::vector<double> > perThread(static_cast<size_t>(threads));
  std::atomic<bool> go(false);
  std::vector<std::thread> callers;
  Clock::time_point start;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      std::vector<double>& latencies = perThread[static_cast<size_t>(t)];
      latencies.reserve(1 << 20);
      while (!go.load()) {
        std::this_thread::yield();
      }
      int key = t * 1000;
      Clock::time_point now = Clock::now();
      const Clock::time_point end = now + duration;
      while (now < end) {
        const Clock::time_point before = now;
        operation(t * 1000 + (key++ % 1000));
        now = Clock::now();
        latencies.push_back(std::chrono::duration<double, std::micro>(now - before).count());
      }
    });
  }
  start = Clock::now();
  go = true;
  for (std::thread& caller : callers) caller.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (std::vector<double>& latencies : perThread) all.insert(all.end(), latencies.begin(), latencies.end());
  return summarize(name, threads, all, seconds);
}

void print(const Result& r, double floorOps) {
  std::printf("| %-24s | %7d | %12.0f | %8.1f | %8.1f | %6.2f |\n", r.name.c_str(), r.threads, r.opsPerSecond,
              r.p50Micros, r.p99Micros, r.opsPerSecond / floorOps);
}

int main(int argc, char** argv) {
  // map_bench [milliseconds per measurement] [caller counts...]
  const int millis = argc > 1 ? std::atoi(argv[1]) : 3000;
  const std::chrono::milliseconds duration(millis > 0 ? millis : 3000);
  std::vector<int> callerCounts;
  for (int i = 2; i < argc; ++i) callerCounts.push_back(std::max(1, std::atoi(argv[i])));
  if (callerCounts.empty()) callerCounts = {1, 4, 16};
  util::ILogger::getLogger()->setLogLevel(90);  // warnings only: no lifecycle lines between the results

  testmember::ClusterOptions options = testmember::ClusterOptions::defaults();
  options.members = 1;
  testmember::TestCluster cluster(options);
  cluster.start();
  cluster.journal().setCapacity(1);

  ClientConfig config;
  config.addAddress(Address(cluster.address(0).host, cluster.address(0).port));
  config::GroupConfig group(options.groupName, options.groupPassword);
  config.setGroupConfig(group);
  std::vector<Result> results;
  const Result floor = tcpFloor(duration);
  {
    KorvaneClient client(config);
    IMap<int, std::string> map = client.getMap<int, std::string>("bench");
    const std::string value(100, 'v');
    for (int key = 0; key < 16000; ++key)
      map.set(key, value);  // every key exists, so a get returns 100 bytes
    for (int threads : callerCounts) {
      results.push_back(run("IMap::get", threads, duration, [&map](int key) { map.get(key); }));
      results.push_back(
          run("IMap::put", threads, duration, [&map, &value](int key) { map.put(key, value); }));
    }
    client.shutdown();
  }
  const Result memberOnly = rawMemberGet(cluster, duration);
  cluster.shutdown();

  std::printf("| %-24s | %7s | %12s | %8s | %8s | %6s |\n", "operation", "callers", "ops/s", "p50 us",
              "p99 us", "/floor");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(9, '-').c_str(),
              std::string(14, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
              std::string(8, '-').c_str());
  print(floor, floor.opsPerSecond);
  print(memberOnly, floor.opsPerSecond);
  for (const Result& r : results) print(r, floor.opsPerSecond);
  for (const char* op : {"IMap::get", "IMap::put"}) {
    double one = 0;
    double sixteen = 0;
    for (const Result& r : results) {
      if (r.name != op) continue;
      if (r.threads == 1) one = r.opsPerSecond;
      if (r.threads == 16) sixteen = r.opsPerSecond;
    }
    std::printf("%s: 1 caller / floor = %.2f, 16 callers / 1 caller = %.2f\n", op, one / floor.opsPerSecond,
                one > 0 ? sixteen / one : 0.0);
  }
  return 0;
}

}  // namespace
}  // namespace bench
}  // namespace client
}  // namespace korvane

int main(int argc, char** argv) { return korvane::client::bench::main(argc, argv); }
