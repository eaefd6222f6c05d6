// The membership flood probe: in-process test members, one client with caller threads doing map puts and
// gets, and a burst of member-added events for a member already in the list (as a buggy or hostile member
// may send them). It prints the time the client takes to handle the burst, the partition-table requests the
// members received meanwhile, the calls per second before, during and after it, the log bytes written and
// the resident memory. It measures; it asserts nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/Cluster.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/MemberAttributeEvent.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/exception/IException.h"
#include "member/codec/MemberCodecs.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"
#include "member/server/TestCluster.h"
#include "member/wire/PayloadWriter.h"

namespace korvane {
namespace client {
namespace bench {
namespace {

// The baseline, the burst and the recovery are all measured by differences: run reads shared
// atomic counters before and after each stretch of time and subtracts. Caller threads raise the
// call counters, the members' request handler raises the fetch counter, and AddedCounter tells run
// how far the client has got with the burst. One flag, running, stops the callers and the sampler,
// and both are joined before the client shuts down. The outer main moves standard output to the
// log file before run builds the client, so the figures go through a separate stream.
typedef std::chrono::steady_clock Clock;

// The request type whose arrivals at the members run counts; the handler is registered under it.
const uint16_t kGetPartitions = 0x0008;
// Each caller has its own block of keys, so callers never touch each other's entries: caller 0
// uses 0 to 999, caller 1 uses 1000 to 1999.
const int kKeysPerCaller = 1000;
// Upper bound of ten minutes on the wait for the burst, counted from its first event, so that a
// client that drops events cannot hang the probe.
const int64_t kFloodLimitMillis = 600000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The second field of statm counts pages, so it is scaled by the page size: with 4096-byte pages,
// 2500 pages give 2500 * 4 = 10000 KB. An unreadable file gives 0.
long residentKilobytes() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Linux reports ru_maxrss in kilobytes. It is the peak over the whole life of the process, so it
// can stem from before the flood.
long maxResidentKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The client calls this listener while run polls it from its own thread, hence the atomics.
class AddedCounter : public MembershipListener {
 public:
  void memberAdded(const MembershipEvent& event) override {
    // Stored before the count goes up, so a reader that sees the new count also sees the list size
    // of that event or a later one.
    lastListSize_ = event.getMemberSnapshot()->size();
    ++added_;
  }
  void memberRemoved(const MembershipEvent&) override {}
  void memberAttributeChanged(const MemberAttributeEvent&) override {}
  int added() const { return added_.load(); }
  size_t lastListSize() const { return lastListSize_.load(); }

 private:
  std::atomic<int> added_{0};
  std::atomic<size_t> lastListSize_{0};
};

struct Options {
  int events = 20000;
  int callers = 2;
  int members = 3;
  int phaseMillis = 3000;
  bool smart = true;
  bool timeline = false;
};

int run(const Options& options, FILE* out, const std::string& logPath) {
  testmember::ClusterOptions clusterOptions = testmember::ClusterOptions::defaults();
  clusterOptions.members = options.members;
  testmember::TestCluster cluster(clusterOptions);
  cluster.start();
  // The members live in this process, so frames kept by their journal would show up in the
  // resident memory printed at the end.
  cluster.journal().setCapacity(1);
  cluster.journal().setPayloadLimit(0);
  std::atomic<uint64_t> fetches(0);
  // Counts the request, then lets the member answer as usual, so the client's behaviour is not
  // changed by the counting.
  cluster.script().onRequest(kGetPartitions, [&fetches](testmember::RequestContext& ctx) {
    ++fetches;
    ctx.replyDefault();
  });

  ClientConfig config;
  for (int i = 0; i < cluster.memberCount(); ++i) {
    config.addAddress(Address(cluster.address(i).host, cluster.address(i).port));
  }
  config::GroupConfig group(clusterOptions.groupName, clusterOptions.groupPassword);
  config.setGroupConfig(group);
  config.setSmart(options.smart);

  // Declared outside the block that holds the client: the client keeps a pointer to it, so it must
  // be destroyed later.
  AddedCounter counter;
  std::atomic<uint64_t> calls(0);
  std::atomic<uint64_t> failures(0);
  std::atomic<bool> running(true);
  {
    KorvaneClient client(config);
    client.getCluster().addMembershipListener(&counter);
    IMap<int, std::string> map = client.getMap<int, std::string>("flood");
    const std::string value(100, 'v');
    std::vector<std::thread> callers;
    for (int t = 0; t < options.callers; ++t) {
      callers.emplace_back([&, t]() {
        for (int i = 0; running; ++i) {
          // The index wraps within the caller's block. Caller 1 at i = 2003 gets key 1000 + 3 =
          // 1003. As the block size is even, i and key have the same parity: puts go to even keys
          // and gets to odd ones.
          const int key = t * kKeysPerCaller + i % kKeysPerCaller;
          try {
            if (i % 2 == 0) {
              map.put(key, value);
            } else {
              map.get(key);
            }
            ++calls;
          } catch (exception::IException&) {
            // A failed call does not end the caller and is left out of calls, so the printed rates
            // cover successful calls only.
            ++failures;
          }
        }
      });
    }

    // Calls per second over a phase of the configured length.
    auto phase = [&](int millis) {
      const uint64_t before = calls;
      const Clock::time_point start = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(millis));
      // Divides by the time measured, not the time asked for, because a sleep may overrun.
      return static_cast<double>(calls - before) / secondsSince(start);
    };
    auto logBytes = [&logPath]() {
      struct stat st;
      return stat(logPath.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
    };

    // Calls per 500 ms from the first call on, printed at the end.
    std::vector<uint64_t> timeline;
    // Only this thread touches timeline until it is joined, so the vector needs no lock. It looks
    // at running once per 500 ms, so the join can take that long, and the last entry may cover
    // time in which the callers had already stopped.
    std::thread sampler([&]() {
      uint64_t last = calls;
      while (running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint64_t now = calls;
        timeline.push_back(now - last);
        last = now;
      }
    });

    // Half a second of warm-up, kept out of the baseline rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = phase(options.phaseMillis);

    // The member the flood names again and again: one that is listed.
    testmember::codec::MemberEvent event;
    // The event is encoded once, ahead of the timed part, and the same bytes are sent each time,
    // so the flood figures contain no encoding.
    event.member = cluster.memberList().front();
    event.eventType = 1;
    testmember::PayloadWriter payload;
    event.encode(payload);
    const testmember::Bytes bytes = payload.bytes();

    // Starting values are taken before the clock starts. The added count is compared with its
    // value here because the listener may already have heard of members.
    const int addedBefore = counter.added();
    const uint64_t fetchesBefore = fetches;
    const uint64_t callsBefore = calls;
    const long long logBefore = logBytes();
    const long rssBefore = residentKilobytes();
    const Clock::time_point floodStart = Clock::now();
    for (int i = 0; i < options.events; ++i) {
      cluster.broadcastMembershipEvent(testmember::codec::MemberEvent::kType, bytes);
    }
    // Time until the last broadcast call returned; the client may still be working through the
    // burst, which the loop below waits for.
    const double sentSeconds = secondsSince(floodStart);
    while (counter.added() - addedBefore < options.events &&
           secondsSince(floodStart) * 1000 < kFloodLimitMillis) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double floodSeconds = secondsSince(floodStart);
    const uint64_t floodFetches = fetches - fetchesBefore;
    // The average over sending and handling together. The shortfall printed below derives from it:
    // 10000 calls/s before, 6000 during and a flood of 0.5 s give 4000 * 0.5 = 2000 calls, or 0.2
    // s of calls at the old rate.
    const double during = static_cast<double>(calls - callsBefore) / floodSeconds;
    const long long logDuring = logBytes() - logBefore;
    const long rssAfterFlood = residentKilobytes();
    // Stays below options.events when the wait ended at the time limit.
    const int handled = counter.added() - addedBefore;

    // A fresh starting value, so that requests trailing behind the burst are reported apart from
    // those during it.
    const uint64_t fetchesAfterFlood = fetches;
    const double after = phase(options.phaseMillis);
    const uint64_t fetchesAfter = fetches - fetchesAfterFlood;

    // Callers and sampler use the client and locals of this block by reference, so they must be
    // joined before the client shuts down and the block ends.
    running = false;
    for (std::thread& caller : callers) {
      caller.join();
    }
    sampler.join();
    std::fprintf(out, "routing %s, %d members, %d callers, %d duplicate member-added events\n",
                 options.smart ? "smart" : "unisocket", options.members, options.callers, options.events);
    // The time per event is the whole flood time over the events asked for: 0.5 s for 20000 events
    // is 25 us.
    std::fprintf(
        out,
        "  events sent by the member in %.3f s; handled by the client: %d of %d in %.3f s (%.1f us each)\n",
        sentSeconds, handled, options.events, floodSeconds, floodSeconds * 1e6 / options.events);
    std::fprintf(out, "  partition-table requests: %llu during the flood, %llu in the %d ms after it\n",
                 static_cast<unsigned long long>(floodFetches), static_cast<unsigned long long>(fetchesAfter),
                 options.phaseMillis);
    std::fprintf(
        out,
        "  calls/s: before %.0f, during %.0f (%.2f of before), after %.0f (%.2f of before); %llu failed\n",
        before, during, during / before, after, after / before,
        static_cast<unsigned long long>(failures.load()));
    // A short flood makes a noisy rate: the calls it cost, against the rate before it, say more.
    std::fprintf(out,
                 "  calls short of the rate before during the flood: %.0f (%.2f s of calls at that rate)\n",
                 (before - during) * floodSeconds, (before - during) * floodSeconds / before);
    std::fprintf(out, "  log written during the flood: %lld bytes (%.1f per event)\n", logDuring,
                 static_cast<double>(logDuring) / options.events);
    std::fprintf(out,
                 "  resident memory: %ld KB before the flood, %ld KB after it, max %ld KB; last event's "
                 "list: %zu members\n",
                 rssBefore, rssAfterFlood, maxResidentKilobytes(), counter.lastListSize());
    if (options.timeline) {
      std::fprintf(out, "  calls per 500 ms:");
      for (uint64_t n : timeline) {
        std::fprintf(out, " %llu", static_cast<unsigned long long>(n));
      }
      std::fprintf(out, "\n");
    }
    client.shutdown();
  }
  // The request handler refers to fetches, which is declared after cluster and so destroyed before
  // it; the shutdown comes while both still exist.
  cluster.shutdown();
  return 0;
}

int main(int argc, char** argv) {
  Options options;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string flag = argv[arg];
    if (flag == "--unisocket") {
      options.smart = false;
    } else if (flag == "--timeline") {
      options.timeline = true;
    } else {
      std::fprintf(stderr,
                   "usage: membership_flood [--unisocket] [--timeline] [events callers members phase-ms]\n");
      return 2;
    }
  }
  // Positional values follow the flags and may stop early: "--unisocket 5000 4" sets 5000 events
  // and 4 callers and keeps the defaults for members and phase length.
  if (arg < argc) options.events = std::atoi(argv[arg++]);
  if (arg < argc) options.callers = std::atoi(argv[arg++]);
  if (arg < argc) options.members = std::atoi(argv[arg++]);
  if (arg < argc) options.phaseMillis = std::atoi(argv[arg++]);
  const char* logEnv = std::getenv("KORVANE_BENCH_LOG");
  const std::string logPath = logEnv != nullptr ? logEnv : "/tmp/membership_flood.log";

  // The client logs at INFO, as it does by default, to standard output: that goes to the log file, the
  // figures to the original standard output.
  std::fflush(stdout);
  // The duplicate must be taken before dup2 below replaces the standard output descriptor, or the
  // figures would end up in the log. A failed dup makes fdopen return null, which the next check
  // catches.
  FILE* out = fdopen(dup(STDOUT_FILENO), "w");
  const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out == nullptr || logFd < 0 || dup2(logFd, STDOUT_FILENO) < 0) {
    std::perror("membership_flood: cannot redirect the log");
    return 1;
  }
  close(logFd);
  // Load averages at both ends show whether other work on the machine may have disturbed the
  // figures.
  std::fprintf(out, "load average at start: %s\n", loadAverage().c_str());
  const int result = run(options, out, logPath);
  std::fprintf(out, "load average at end: %s\n", loadAverage().c_str());
  std::fclose(out);
  return result;
}

}  // namespace
}  // namespace bench
}  // namespace client
}  // namespace korvane

int main(int argc, char** argv) { return korvane::client::bench::main(argc, argv); }
