// The standalone test member: serves the sample programs on "127.0.0.1":5701 (by default) until SIGINT,
// SIGTERM or an idle time-out, so that a forgotten process ends by itself.
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "member/server/Journal.h"
#include "member/server/TestCluster.h"

namespace {

// Turns the command line into cluster options, starts the cluster, and leaves the main thread
// polling in steps of 200 ms for a signal or for a lack of newly recorded requests. The journal
// therefore also serves as the activity meter: a change in its count of recorded frames restarts
// the idle clock. Scripts can rely on the ready line on standard output and on the exit status: 0
// after a normal stop or the help text, 2 for a bad argument, 1 when an exception ends the run.
// The usage text spells out limits and defaults by hand, so a changed constant has to be changed
// there too.
const char* const kUsage =
    "usage: korvane_test_member [--host H] [--port P] [--members N] [--group NAME] [--password PW]\n"
    "                           [--partitions N] [--idle-timeout SECONDS] [--journal N]\n"
    "                           [--journal-payload BYTES] [--verbose]\n"
    "  --port is the first member's port, 0 to 65535 (default 5701; 0: ephemeral ports); member i listens\n"
    "    on port + i.\n"
    "  --members is 1 to 64 (default 1); --partitions 1 to 1000000 (default 271).\n"
    "  --idle-timeout ends the member after that many seconds without a request, 0 to 1000000 (default 300,\n"
    "    0: never).\n"
    "  --journal keeps that many received frames in the journal, 1 to 1000000 (default 10000).\n"
    "  --journal-payload keeps at most that many bytes of each journaled payload, 0 to 1073741824\n"
    "    (default: all).\n"
    "  The group name and password default to the client's defaults, or to the environment variables\n"
    "  KORVANE_TEST_MEMBER_GROUP_NAME and KORVANE_TEST_MEMBER_GROUP_PASSWORD.\n";

constexpr int kDefaultPort = 5701;
constexpr int kDefaultIdleSeconds = 300;
constexpr size_t kJournalCapacity = 10000;
constexpr long kMaxMembers = 64;
constexpr long kMaxPartitions = 1000000;
constexpr long kMaxIdleSeconds = 1000000;
constexpr long kMaxJournal = 1000000;
// 1073741824, which still fits where long has 32 bits.
constexpr long kMaxJournalPayload = 1L << 30;

// A numeric flag's accepted values.
struct Range {
  long lowest;
  long highest;
};

// Parses `text` as a whole number within `range`; otherwise prints what was wrong (flag, value and range)
// with the usage and returns false.
bool parseRanged(const std::string& flag, const char* text, Range range, long* out) {
  char* end = nullptr;
  // strtol leaves errno alone on success, so a stale ERANGE would make a good number look like an
  // overflow.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // The tests cover different inputs: an empty text or "abc" leaves end at text, "12x" stops at
  // the 'x', and a number too large for long sets ERANGE. Leading blanks and a sign pass, as
  // strtol accepts them.
  if (end == text || *end != '\0' || errno == ERANGE || v < range.lowest || v > range.highest) {
    std::fprintf(stderr, "korvane_test_member: %s '%s': must be a whole number from %ld to %ld\n%s", flag.c_str(),
                 text, range.lowest, range.highest, kUsage);
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using korvane::testmember::ClusterOptions;
  using korvane::testmember::TestCluster;
  ClusterOptions options = ClusterOptions::defaults();
  options.firstPort = kDefaultPort;
  int idleSeconds = kDefaultIdleSeconds;
  size_t journalCapacity = kJournalCapacity;
  size_t journalPayload = SIZE_MAX;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Acts as soon as the loop reaches it, so a bad argument further left still ends with status
    // 2.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--verbose") {
      verbose = true;
      continue;
    }
    // Checked before the value is looked for, so a mistyped last argument is reported as unknown
    // and not as lacking a value. The last branch of the chain below relies on this list: a flag
    // added here without its own branch would be handled as --journal-payload.
    const bool known = a == "--host" || a == "--group" || a == "--password" || a == "--port" ||
                       a == "--members" || a == "--partitions" || a == "--idle-timeout" || a == "--journal" ||
                       a == "--journal-payload";
    if (!known) {
      std::fprintf(stderr, "korvane_test_member: unknown argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "korvane_test_member: %s needs a value\n%s", a.c_str(), kUsage);
      return 2;
    }
    // Takes the next argument whatever it looks like: "--host --verbose" sets the host to
    // "--verbose". The increment keeps the loop from reading the value as a flag.
    const char* value = argv[++i];
    long n = 0;
    if (a == "--host") {
      options.host = value;
    } else if (a == "--group") {
      options.groupName = value;
    } else if (a == "--password") {
      options.groupPassword = value;
    } else if (a == "--port") {
      if (!parseRanged(a, value, {0, 65535}, &n)) return 2;
      options.firstPort = static_cast<int>(n);
    } else if (a == "--members") {
      if (!parseRanged(a, value, {1, kMaxMembers}, &n)) return 2;
      options.members = static_cast<int>(n);
    } else if (a == "--partitions") {
      if (!parseRanged(a, value, {1, kMaxPartitions}, &n)) return 2;
      options.partitionCount = static_cast<int>(n);
    } else if (a == "--idle-timeout") {
      if (!parseRanged(a, value, {0, kMaxIdleSeconds}, &n)) return 2;
      idleSeconds = static_cast<int>(n);
    } else if (a == "--journal") {
      if (!parseRanged(a, value, {1, kMaxJournal}, &n)) return 2;
      journalCapacity = static_cast<size_t>(n);
    } else {
      if (!parseRanged(a, value, {0, kMaxJournalPayload}, &n)) return 2;
      journalPayload = static_cast<size_t>(n);
    }
  }

  // The signals are taken synchronously below; member threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Has to come before the cluster exists: a thread started earlier would keep the signals
  // unblocked, and their default action would end the process without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    TestCluster cluster(options);
    cluster.journal().setCapacity(journalCapacity);
    cluster.journal().setPayloadLimit(journalPayload);
    if (verbose) {
      cluster.diagnostics().setEcho(
          [](const std::string& line) { std::fprintf(stderr, "[member] %s\n", line.c_str()); });
    }
    cluster.start();
    std::string where;
    // The addresses are asked of the started cluster and not built from the options, because with
    // port 0 the real ports are known only now.
    for (int i = 0; i < cluster.memberCount(); ++i) where += (i > 0 ? ", " : "") + cluster.address(i).text();
    std::printf("korvane test member ready on %s (group \"%s\", %d partitions)\n", where.c_str(),
                options.groupName.c_str(), options.partitionCount);
    // Output to a pipe or file is fully buffered, so without the flush a script waiting for the
    // ready line would not see it while the member runs.
    std::fflush(stdout);

    uint64_t seen = cluster.journal().recorded();
    std::time_t lastActivity = std::time(nullptr);
    const char* reason = nullptr;
    while (reason == nullptr) {
      timespec wait;
      wait.tv_sec = 0;
      wait.tv_nsec = 200 * 1000 * 1000;
      // Returns -1 when the 200 ms pass or another signal's handler interrupts it; both simply go
      // on to the idle check.
      int sig = sigtimedwait(&signals, nullptr, &wait);
      if (sig == SIGINT || sig == SIGTERM) {
        reason = sig == SIGINT ? "SIGINT" : "SIGTERM";
        break;
      }
      uint64_t now = cluster.journal().recorded();
      if (now != seen) {
        seen = now;
        lastActivity = std::time(nullptr);
      } else if (idleSeconds > 0 && std::time(nullptr) - lastActivity >= idleSeconds) {
        reason = "idle time-out";
      }
    }
    cluster.shutdown();
    // Read after the shutdown, so errors noted while stopping are printed as well. They do not
    // alter the exit status, which stays 0.
    for (const std::string& e : cluster.diagnostics().errors())
      std::fprintf(stderr, "[member] error: %s\n", e.c_str());
    std::printf("korvane test member stopped (%s)\n", reason);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane_test_member: %s\n", e.what());
    return 1;
  }
}
