// The standalone test member: serves the sample programs on "127.0.0.1":5701 (by default) until SIGINT,
// SIGTERM or an idle time-out, so that a forgotten process ends by itself.
#include <signal.h>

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

const char* const kUsage =
    "usage: korvane_test_member [--host H] [--port P] [--members N] [--group NAME] [--password PW]\n"
    "                           [--partitions N] [--idle-timeout SECONDS] [--journal N]\n"
    "                           [--journal-payload BYTES] [--verbose]\n"
    "  --port is the first member's port (default 5701; 0: ephemeral ports); member i listens on port + i.\n"
    "  --idle-timeout ends the member after that many seconds without a request (default 300, 0: never).\n"
    "  --journal keeps that many received frames in the journal (default 10000; at least 1).\n"
    "  --journal-payload keeps at most that many bytes of each journaled payload (default: all).\n"
    "  The group name and password default to the client's defaults, or to the environment variables\n"
    "  KORVANE_TEST_MEMBER_GROUP_NAME and KORVANE_TEST_MEMBER_GROUP_PASSWORD.\n";

constexpr int kDefaultPort = 5701;
constexpr int kDefaultIdleSeconds = 300;
constexpr size_t kJournalCapacity = 10000;

bool parseInt(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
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
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    int n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--host" && hasValue) {
      options.host = argv[++i];
    } else if (a == "--group" && hasValue) {
      options.groupName = argv[++i];
    } else if (a == "--password" && hasValue) {
      options.groupPassword = argv[++i];
    } else if (a == "--port" && hasValue && parseInt(argv[i + 1], &n) && n < 65536) {
      options.firstPort = n;
      ++i;
    } else if (a == "--members" && hasValue && parseInt(argv[i + 1], &n) && n > 0 && n <= 64) {
      options.members = n;
      ++i;
    } else if (a == "--partitions" && hasValue && parseInt(argv[i + 1], &n) && n > 0) {
      options.partitionCount = n;
      ++i;
    } else if (a == "--idle-timeout" && hasValue && parseInt(argv[i + 1], &n)) {
      idleSeconds = n;
      ++i;
    } else if (a == "--journal" && hasValue && parseInt(argv[i + 1], &n) && n > 0) {
      journalCapacity = static_cast<size_t>(n);
      ++i;
    } else if (a == "--journal-payload" && hasValue && parseInt(argv[i + 1], &n)) {
      journalPayload = static_cast<size_t>(n);
      ++i;
    } else {
      std::fprintf(stderr, "korvane_test_member: bad argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }

  // The signals are taken synchronously below; member threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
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
    for (int i = 0; i < cluster.memberCount(); ++i) where += (i > 0 ? ", " : "") + cluster.address(i).text();
    std::printf("korvane test member ready on %s (group \"%s\", %d partitions)\n", where.c_str(),
                options.groupName.c_str(), options.partitionCount);
    std::fflush(stdout);

    uint64_t seen = cluster.journal().recorded();
    std::time_t lastActivity = std::time(nullptr);
    const char* reason = nullptr;
    while (reason == nullptr) {
      timespec wait;
      wait.tv_sec = 0;
      wait.tv_nsec = 200 * 1000 * 1000;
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
    for (const std::string& e : cluster.diagnostics().errors())
      std::fprintf(stderr, "[member] error: %s\n", e.c_str());
    std::printf("korvane test member stopped (%s)\n", reason);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane_test_member: %s\n", e.what());
    return 1;
  }
}
