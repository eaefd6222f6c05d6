// The map benchmark: raw loopback TCP next to IMap<int, std::string> through the public API against the
// standalone test member, in one run: round trips of 100-byte values with 1, 4 and 16 callers, put and get
// of 64 KB, 1 MB and 16 MB values, start-up to the first completed put, allocations per call, resident
// memory and, when installed, Redis at 1 and 16 connections. It measures; it asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CountingAllocator.h"
#include "Loopback.h"
#include "Processes.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/ILogger.h"
#include "member/codec/MemberCodecs.h"
#include "member/server/ClusterOptions.h"
#include "member/testing/RawClient.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace bench {
namespace {

// Frame sizes of a get of an int key on map "bench" (22 + 4 + 5 + 4 + 12 + 8) and of its reply with a
// 100-character string value (22 + 1 + 4 + 8 + 4 + 100).
constexpr size_t kRequestBytes = 55;
constexpr size_t kReplyBytes = 139;
constexpr int kKeysPerCaller = 1000;
constexpr int kAllocationCalls = 20000;
constexpr int kStartupProbes = 11;
constexpr int kRedisRequests = 200000;

struct Row {
  std::string name;
  int callers = 1;
  Series series;
  bool bandwidth = false;  // compared by MB/s with the raw stream, else by ops/s with the raw round trip
  bool rateOnly = false;   // no latencies measured (redis-benchmark reports rates only)
};

// `callers` threads run `operation(key)` on keys of their own until `duration` has passed; a large value
// runs at least once.
Series run(int callers, std::chrono::milliseconds duration, const std::function<void(int)>& operation) {
  std::vector<std::vector<double> > perThread(static_cast<size_t>(callers));
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t) {
    threads.emplace_back([&, t] {
      std::vector<double>& latencies = perThread[static_cast<size_t>(t)];
      latencies.reserve(1 << 16);
      while (!go.load()) std::this_thread::yield();
      int n = 0;
      Clock::time_point now = Clock::now();
      const Clock::time_point end = now + duration;
      do {
        const Clock::time_point before = now;
        operation(t * kKeysPerCaller + (n++ % kKeysPerCaller));
        now = Clock::now();
        latencies.push_back(std::chrono::duration<double, std::micro>(now - before).count());
      } while (now < end);
    });
  }
  const Clock::time_point start = Clock::now();
  go = true;
  for (std::thread& thread : threads) thread.join();
  Series series;
  series.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::vector<double>& latencies : perThread)
    series.latencies.insert(series.latencies.end(), latencies.begin(), latencies.end());
  return series;
}

// The member's share: requests as hand-built frames from one thread straight to the test member, with no
// client library in between (the raw round trip's two hand-overs plus the member's own work). With
// `inFlight` above 1 that many requests are kept outstanding on the one connection (a new one sent as each
// reply arrives): the member's own limit for one connection, which all callers of one client share.
template <typename Request>
Series rawMemberCalls(const std::string& host, int port, const Request& request,
                      std::chrono::milliseconds duration, int inFlight = 1) {
  testmember::RawClient raw(host, port);
  const testmember::ClusterOptions defaults = testmember::ClusterOptions::defaults();
  raw.authenticate(defaults.groupName, defaults.groupPassword, true);
  // Encoded once: the rows measure the member, not the encoding of a large value.
  const testmember::Frame frame = testmember::Frame::of(request, 0);
  Series series;
  // The member answers one connection's requests in order: the oldest send time belongs to the next reply.
  std::deque<Clock::time_point> sent;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  do {
    while (static_cast<int>(sent.size()) < inFlight) {
      sent.push_back(Clock::now());
      raw.send(frame);
    }
    if (!raw.read(std::chrono::milliseconds(60000))) break;
    now = Clock::now();
    series.latencies.push_back(std::chrono::duration<double, std::micro>(now - sent.front()).count());
    sent.pop_front();
  } while (now - start < duration);
  series.seconds = std::chrono::duration<double>(now - start).count();
  return series;
}

testmember::codec::MapGetRequest rawGet(int key) {
  testmember::codec::MapGetRequest get;
  get.name = "bench";
  get.key = testmember::intBlob(key);
  get.threadId = 1;
  return get;
}

testmember::codec::MapSetRequest rawSet(int key, const std::string& value) {
  testmember::codec::MapSetRequest set;
  set.name = "bench";
  set.key = testmember::intBlob(key);
  set.value = testmember::stringBlob(value);
  set.threadId = 1;
  return set;
}

AllocationCount allocationsPerCall(const std::function<void(int)>& operation) {
  for (int i = 0; i < 1000; ++i) operation(i % kKeysPerCaller);  // warm: every buffer has its size
  startCountingAllocations();
  for (int i = 0; i < kAllocationCalls; ++i) operation(i % kKeysPerCaller);
  AllocationCount total = stopCountingAllocations();
  total.allocations /= kAllocationCalls;
  total.bytes /= kAllocationCalls;
  return total;
}

double residentMegabytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  return path;
}

std::string sizeName(size_t bytes) {
  return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MB" : std::to_string(bytes / 1024) + " KB";
}

void printRow(Row& row, double rawOps, double rawMegabytes) {
  const double ops = row.series.opsPerSecond();
  const double megabytes = row.series.megabytesPerSecond();
  const double ratio = row.bandwidth ? megabytes / rawMegabytes : ops / rawOps;
  char mb[32] = "";
  if (row.series.bytesPerOperation > 0) std::snprintf(mb, sizeof(mb), "%.1f", megabytes);
  char p50[32] = "-", p99[32] = "-";
  if (!row.rateOnly) {
    std::snprintf(p50, sizeof(p50), "%.1f", row.series.percentile(0.5));
    std::snprintf(p99, sizeof(p99), "%.1f", row.series.percentile(0.99));
  }
  std::printf("| %-34s | %7d | %10.0f | %8s | %9s | %9s | %6.2f |\n", row.name.c_str(), row.callers, ops, mb,
              p50, p99, ratio);
}

const Row* find(const std::vector<Row>& rows, const std::string& name, int callers) {
  for (const Row& row : rows)
    if (row.name == name && row.callers == callers) return &row;
  return nullptr;
}

double ratio(const Row* a, const Row* b, bool bandwidth) {
  if (a == nullptr || b == nullptr) return 0;
  const double d = bandwidth ? b->series.megabytesPerSecond() : b->series.opsPerSecond();
  return d > 0 ? (bandwidth ? a->series.megabytesPerSecond() : a->series.opsPerSecond()) / d : 0;
}

int benchmark(int argc, char** argv) {
  // map_bench [--calls] [--no-redis] [milliseconds per measurement] [caller counts...]
  // --calls: only the raw figures, the 100-byte rows, allocations and Redis; --no-redis: without Redis.
  bool callsOnly = false, withRedis = true;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    callsOnly = callsOnly || std::strcmp(argv[first], "--calls") == 0;
    withRedis = withRedis && std::strcmp(argv[first], "--no-redis") != 0;
  }
  const int millis = argc > first ? std::atoi(argv[first]) : 2000;
  const std::chrono::milliseconds duration(millis > 0 ? millis : 2000);
  std::vector<int> callerCounts;
  for (int i = first + 1; i < argc; ++i) callerCounts.push_back(std::max(1, std::atoi(argv[i])));
  if (callerCounts.empty()) callerCounts = {1, 4, 16};
  util::ILogger::getLogger()->setLogLevel(100);  // severe only: no lifecycle lines between the results

  MemberProcess member(KORVANE_BENCH_MEMBER_PATH);
  std::vector<Row> rows;
  Row raw{"raw loopback round trip", 1, loopbackRoundTrips(kRequestBytes, kReplyBytes, duration), false};
  Row stream{"raw loopback stream", 1, loopbackStream(duration), true};
  rows.push_back(raw);
  rows.push_back(stream);
  const double rawOps = raw.series.opsPerSecond();
  const double rawMegabytes = stream.series.megabytesPerSecond();

  AllocationCount getAllocations, putAllocations;
  double idleResident = 0, finalResident = 0;
  {
    client::ClientConfig config;
    config.addAddress(client::Address(member.host(), member.port()));
    client::KorvaneClient client(config);
    idleResident = residentMegabytes();
    client::IMap<int, std::string> map = client.getMap<int, std::string>("bench");
    const std::string value(100, 'v');
    const int keys = kKeysPerCaller * *std::max_element(callerCounts.begin(), callerCounts.end());
    for (int key = 0; key < keys; ++key) map.set(key, value);  // every key exists: a get returns 100 bytes
    const std::function<void(int)> get = [&map](int key) { map.get(key); };
    const std::function<void(int)> put = [&map, &value](int key) { map.put(key, value); };
    rows.push_back(
        Row{"raw frames, member only: get", 1, rawMemberCalls(member.host(), member.port(), rawGet(1), duration),
            false});
    rows.push_back(Row{"raw frames, member only: get", 16,
                       rawMemberCalls(member.host(), member.port(), rawGet(1), duration, 16), false});
    getAllocations = allocationsPerCall(get);
    putAllocations = allocationsPerCall(put);
    for (int callers : callerCounts) {
      rows.push_back(Row{"IMap::get 100 B", callers, run(callers, duration, get), false});
      rows.push_back(Row{"IMap::put 100 B", callers, run(callers, duration, put), false});
    }
    finalResident = residentMegabytes();
    for (size_t size : {size_t(64) * 1024, size_t(1024) * 1024, size_t(16) * 1024 * 1024}) {
      if (callsOnly) break;
      const std::string large(size, 'v');
      const std::function<void(int)> putLarge = [&map, &large](int) { map.set(-1, large); };
      const std::function<void(int)> getLarge = [&map](int) { map.get(-1); };
      Row p{"IMap::put " + sizeName(size), 1, run(1, duration, putLarge), true};
      Row g{"IMap::get " + sizeName(size), 1, run(1, duration, getLarge), true};
      Row rawP{"raw frames, member only: put " + sizeName(size), 1,
               rawMemberCalls(member.host(), member.port(), rawSet(-2, large), duration), true};
      Row rawG{"raw frames, member only: get " + sizeName(size), 1,
               rawMemberCalls(member.host(), member.port(), rawGet(-2), duration), true};
      for (Row* row : {&p, &g, &rawP, &rawG}) row->series.bytesPerOperation = static_cast<double>(size);
      rows.push_back(p);
      rows.push_back(g);
      rows.push_back(rawP);
      rows.push_back(rawG);
    }
    map.remove(-1);
    map.remove(-2);
    client.shutdown();
  }
  const StartupFigures startup =
      callsOnly ? StartupFigures() : measureStartup(selfPath(), member.host(), member.port(), kStartupProbes);
  const std::vector<int> redisConnections = {1, 16};
  const std::vector<RedisFigures> redis =
      withRedis ? measureRedis(redisConnections, kRedisRequests) : std::vector<RedisFigures>();
  for (size_t i = 0; i < redis.size(); ++i) {
    for (const auto& op : {std::make_pair("Redis SET 100 B", redis[i].setPerSecond),
                           std::make_pair("Redis GET 100 B", redis[i].getPerSecond)}) {
      Row row{op.first, redisConnections[i], Series(), false, true};
      row.series.seconds = 1;
      row.series.latencies.assign(static_cast<size_t>(op.second), 0);
      rows.push_back(row);
    }
  }

  std::printf("| %-34s | %7s | %10s | %8s | %9s | %9s | %6s |\n", "measurement", "callers", "ops/s", "MB/s",
              "p50 us", "p99 us", "vs raw");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(9, '-').c_str(),
              std::string(12, '-').c_str(), std::string(10, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(8, '-').c_str());
  for (Row& row : rows) printRow(row, rawOps, rawMegabytes);
  std::printf("\n'vs raw': ops/s over the raw round trip's, or MB/s over the raw stream's (large values).\n\n");

  std::printf("allocations per call (100 B, one caller, all threads of the client): get %llu (%llu bytes), "
              "put %llu (%llu bytes)\n",
              static_cast<unsigned long long>(getAllocations.allocations),
              static_cast<unsigned long long>(getAllocations.bytes),
              static_cast<unsigned long long>(putAllocations.allocations),
              static_cast<unsigned long long>(putAllocations.bytes));
  std::printf("start-up, median of %d processes: first put completed %.1f ms after the process was started; "
              "shutdown %.1f ms; whole process %.1f ms\n",
              startup.probes, startup.toFirstPutMillis, startup.shutdownMillis, startup.wholeProcessMillis);
  std::printf("resident memory of the benchmark process: %.1f MB with the client connected and idle, %.1f MB "
              "after the 100-byte runs\n",
              idleResident, finalResident);
  for (const char* op : {"IMap::get 100 B", "IMap::put 100 B"}) {
    const Row* one = find(rows, op, 1);
    std::printf("%s: 1 caller / raw round trip = %.2f; 16 callers / 1 caller = %.2f; 16 callers / Redis 16 "
                "connections = %.2f\n",
                op, ratio(one, &rows[0], false), ratio(find(rows, op, 16), one, false),
                ratio(find(rows, op, 16),
                      find(rows, std::string(op).find("get") != std::string::npos ? "Redis GET 100 B"
                                                                                 : "Redis SET 100 B",
                           16),
                      false));
  }
  for (const char* op : {"IMap::put", "IMap::get"}) {
    const Row* one = find(rows, std::string(op) + " 1 MB", 1);
    std::printf("%s: 1 MB / raw stream = %.2f; 16 MB per byte / 1 MB per byte = %.2f\n", op,
                ratio(one, &rows[1], true), ratio(find(rows, std::string(op) + " 16 MB", 1), one, true));
  }
  return 0;
}

}  // namespace
}  // namespace bench
}  // namespace korvane

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--first-put") == 0) {
    return korvane::bench::runStartupProbe(argv[2], std::atoi(argv[3]));
  }
  return korvane::bench::benchmark(argc, argv);
}
