// The failover probe: 3 in-process test members, one client with a whole-map entry listener, 4 threads
// putting keys of their own, and the owner member stopped and started again every few seconds. For each
// failover it counts the acknowledged puts whose event never arrived: in all, among the puts acknowledged
// after the member answered the listener's re-registration, and among those sent after that answer. It
// measures; it asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/ClientProperties.h"
#include "korvane/client/EntryListener.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/exception/IException.h"
#include "korvane/util/ILogger.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace client {
namespace bench {
namespace {

// Runs a cluster, a listening client and putter threads through repeated owner stops, then
// compares what was acknowledged with what the listener saw. Putters collect acknowledgements, the
// listener collects keys, and a script hook collects the times of registration replies. These
// times and the stop times are milliseconds from one start point, which lets each missing key be
// placed against a failover and its re-registration. The comparison starts only after the putters
// have been joined and client and cluster shut down. The entry point repeats this for both routing
// modes and prints one table row per run.
typedef std::chrono::steady_clock Clock;

const uint16_t kMapAddEntryListener = 0x011c;
const int kPutters = 4;
// Putter t owns the keys from t * 10000000 upwards, so putter 2 starts at 20000000. The ranges
// stay apart while a putter makes fewer than ten million attempts in a run, and the highest one
// still fits an int.
const int kKeysPerPutter = 10000000;

int64_t millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Remembers which keys had an added or updated event. Either kind proves that an event for the put
// arrived, and repeated events collapse in the set. The mutex is needed because events are
// recorded while other threads run.
class KeyRecorder : public EntryListener<int, int> {
 public:
  void entryAdded(const EntryEvent<int, int>& event) override { record(event.getKey()); }
  void entryUpdated(const EntryEvent<int, int>& event) override { record(event.getKey()); }
  void entryRemoved(const EntryEvent<int, int>&) override {}
  void entryEvicted(const EntryEvent<int, int>&) override {}
  void entryExpired(const EntryEvent<int, int>&) override {}
  void entryMerged(const EntryEvent<int, int>&) override {}
  void mapEvicted(const MapEvent&) override {}
  void mapCleared(const MapEvent&) override {}

  bool has(int key) {
    std::lock_guard<std::mutex> guard(mutex_);
    return keys_.count(key) != 0;
  }
  size_t size() {
    std::lock_guard<std::mutex> guard(mutex_);
    return keys_.size();
  }

 private:
  void record(const int* key) {
    if (key == nullptr) {
      return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    keys_.insert(*key);
  }
  std::mutex mutex_;
  std::set<int> keys_;
};

// One put that returned normally: the times just before the call and just after it, so startedAt
// is never later than at.
struct Ack {
  int key;
  int64_t startedAt;
  int64_t at;
};

struct RunResult {
  int failovers = 0;
  size_t acked = 0;
  size_t missing = 0;
  size_t missingAckedAfterReRegistration = 0;
  size_t missingSentAfterReRegistration = 0;
  std::vector<size_t> missingPerFailover;
};

// Finds the member that holds the client's authenticated owner connection, or gives -1 when there
// is none at the moment, as can happen while the client is reconnecting.
int ownerMember(testmember::TestCluster& cluster) {
  for (const testmember::ConnectionInfo& c : cluster.connections()) {
    if (c.ownerConnection && c.authenticated) {
      return c.member;
    }
  }
  return -1;
}

RunResult runOnce(bool smart, int failovers, int downMillis, int upMillis) {
  testmember::ClusterOptions options = testmember::ClusterOptions::defaults();
  options.members = 3;
  testmember::TestCluster cluster(options);
  cluster.start();

  const Clock::time_point start = Clock::now();
  std::mutex registrationMutex;
  std::vector<int64_t> registrationReplies;
  // Installed before the client exists, so the first registration is recorded too. The time is
  // taken after the reply call and under the lock, which keeps the list in ascending order.
  cluster.script().onRequest(kMapAddEntryListener, [&](testmember::RequestContext& ctx) {
    ctx.replyDefault();
    std::lock_guard<std::mutex> guard(registrationMutex);
    registrationReplies.push_back(millisSince(start));
  });

  ClientConfig config;
  for (int i = 0; i < cluster.memberCount(); ++i) {
    config.addAddress(Address(cluster.address(i).host, cluster.address(i).port));
  }
  config::GroupConfig group(options.groupName, options.groupPassword);
  config.setGroupConfig(group);
  config.setSmart(smart)
      .setConnectionTimeout(2000)
      .setConnectionAttemptLimit(2)
      .setAttemptPeriod(1500)
      .setProperty(ClientProperties::PROP_HEARTBEAT_INTERVAL, "1")
      .setProperty(ClientProperties::PROP_HEARTBEAT_TIMEOUT, "3")
      .setProperty(ClientProperties::PROP_REQUEST_RETRY_COUNT, "3")
      .setProperty(ClientProperties::PROP_REQUEST_RETRY_WAIT_TIME, "1");

  RunResult result;
  // Declared outside the client's block because the listener is passed by reference and has to
  // outlive the client.
  KeyRecorder recorder;
  std::vector<Ack> acks;
  std::vector<int64_t> stops;
  {
    KorvaneClient client(config);
    IMap<int, int> map = client.getMap<int, int>("failover");
    map.addEntryListener(recorder, false);

    std::atomic<bool> running(true);
    std::mutex ackMutex;
    std::vector<std::thread> putters;
    for (int t = 0; t < kPutters; ++t) {
      // t is captured by value: the loop changes it while the threads run.
      putters.emplace_back([&, t]() {
        std::vector<Ack> mine;
        // The index advances after a failed put as well, so a key is tried once by this loop and
        // appears at most once among the acknowledgements.
        for (int i = 0; running; ++i) {
          const int key = t * kKeysPerPutter + i;
          const int64_t startedAt = millisSince(start);
          try {
            map.put(key, key);
            mine.push_back(Ack{key, startedAt, millisSince(start)});
          } catch (exception::IException&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
        // Each putter merges its list once, at its end, so that the put loop takes no shared lock.
        std::lock_guard<std::mutex> guard(ackMutex);
        acks.insert(acks.end(), mine.begin(), mine.end());
      });
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(upMillis));
    for (int f = 0; f < failovers; ++f) {
      const int owner = ownerMember(cluster);
      if (owner < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Cancels the loop's increment, so waiting for an owner uses up no failover. The wait has
        // no limit: it goes on until an owner connection shows up.
        --f;
        continue;
      }
      // Taken before the stop, so puts acknowledged while the member is going down are charged to
      // this failover.
      stops.push_back(millisSince(start));
      cluster.stopMember(owner);
      std::this_thread::sleep_for(std::chrono::milliseconds(downMillis));
      cluster.startMember(owner);
      std::this_thread::sleep_for(std::chrono::milliseconds(upMillis));
    }
    // The putters end first, then late events get two seconds, and only then is the client shut
    // down; a shorter wait could count slow events as missing.
    running = false;
    for (std::thread& putter : putters) {
      putter.join();
    }
    // Events still on their way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    client.shutdown();
  }
  cluster.shutdown();

  result.failovers = static_cast<int>(stops.size());
  result.acked = acks.size();
  result.missingPerFailover.assign(stops.size(), 0);
  for (const Ack& ack : acks) {
    if (recorder.has(ack.key)) {
      continue;
    }
    ++result.missing;
    // Charged to the last failover that began before the acknowledgement (or the first one).
    size_t f = 0;
    // With stops at 2500, 7000 and 11500, a put acknowledged at 8200 goes to index 1, as does one
    // at exactly 7000. One at 900 stays at index 0.
    while (f + 1 < stops.size() && stops[f + 1] <= ack.at) {
      ++f;
    }
    if (!stops.empty()) {
      ++result.missingPerFailover[f];
    }
    // Becomes the first reply after the charged stop. The search does not end at the next stop,
    // but a reply later than that is also later than the acknowledgement, so neither counter below
    // moves.
    int64_t reRegistered = -1;
    {
      std::lock_guard<std::mutex> guard(registrationMutex);
      for (int64_t reply : registrationReplies) {
        if (!stops.empty() && reply > stops[f]) {
          reRegistered = reply;
          break;
        }
      }
    }
    if (reRegistered >= 0 && ack.at > reRegistered) {
      ++result.missingAckedAfterReRegistration;
    }
    // A subset of the count above. With a reply at 3100, a put sent at 3095 and acknowledged at
    // 3104 counts only there; one sent at 3101 counts in both. A tie in the same millisecond
    // counts as not after.
    if (reRegistered >= 0 && ack.startedAt > reRegistered) {
      ++result.missingSentAfterReRegistration;
    }
  }
  return result;
}

// Arguments are runs per routing mode, failovers per run, and milliseconds down and up. atoi turns
// text that is no number into 0, and with 0 runs only the table head is printed.
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const int failovers = argc > 2 ? std::atoi(argv[2]) : 8;
  const int downMillis = argc > 3 ? std::atoi(argv[3]) : 2000;
  const int upMillis = argc > 4 ? std::atoi(argv[4]) : 2500;
  util::ILogger::getLogger()->setLogLevel(101);  // silent: failovers log a great deal
  std::printf(
      "| routing   | run | failovers | acked puts | missing | per failover | acked after re-reg. | sent "
      "after "
      "re-reg. | per failover, in order\n");
  std::printf(
      "|-----------|-----|-----------|------------|---------|--------------|---------------------|-----------"
      "---------|-----------------------\n");
  for (int smart = 1; smart >= 0; --smart) {
    for (int run = 1; run <= runs; ++run) {
      RunResult r = runOnce(smart != 0, failovers, downMillis, upMillis);
      std::string each;
      for (size_t m : r.missingPerFailover) {
        // Joins the counts with single blanks and none in front, as in "0 3 1".
        each += (each.empty() ? "" : " ") + std::to_string(m);
      }
      std::printf("| %-9s | %3d | %9d | %10zu | %7zu | %12.1f | %19zu | %18zu | %s\n",
                  smart ? "smart" : "unisocket", run, r.failovers, r.acked, r.missing,
                  r.failovers > 0 ? static_cast<double>(r.missing) / r.failovers : 0.0,
                  r.missingAckedAfterReRegistration, r.missingSentAfterReRegistration, each.c_str());
      // A run with the default arguments sleeps for at least 2.5 + 8 * 4.5 + 2 = 40.5 seconds, so
      // each row is flushed to be visible at once even through a pipe.
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace
}  // namespace bench
}  // namespace client
}  // namespace korvane

int main(int argc, char** argv) { return korvane::client::bench::main(argc, argv); }
