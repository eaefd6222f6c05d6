// Child processes of the benchmark: the standalone test member, start-up probes (the benchmark binary
// itself) and, when it is installed, a Redis server with its own benchmark tool.
#ifndef KORVANE_BENCH_PROCESSES_H_
#define KORVANE_BENCH_PROCESSES_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvane {
namespace bench {

// A child process with its standard output on a pipe; ended with SIGTERM and reaped by the destructor.
class ChildProcess {
 public:
  // Starts `argv[0]` (a path, or a name looked up on PATH) with `argv`. The pipe that readLine reads is the
  // child's standard output, or, with `pipeOnFd3`, its descriptor 3 while its standard output is /dev/null.
  ChildProcess(const std::vector<std::string>& argv, bool pipeOnFd3);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of the pipe without its line break; false at its end or after `timeoutMillis`.
  bool readLine(std::string& line, int timeoutMillis);
  // Waits for the child to end by itself (at most `timeoutMillis`, then SIGKILL); its exit status.
  int wait(int timeoutMillis);

 private:
  pid_t pid_;
  int readFd_;
  std::string pending_;
  bool reaped_;
};

// The standalone test member on an ephemeral loopback port, with a journal of one frame.
class MemberProcess {
 public:
  explicit MemberProcess(const std::string& path);
  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  ChildProcess process_;
  std::string host_;
  int port_;
};

// Start-up probes: runs `self --first-put HOST PORT` `starts` times. Each probe reports on descriptor 3 the
// moment its first put completed and how long its shutdown took; the parent times from just before it
// starts the process. Medians in milliseconds; 0 when no probe succeeded.
struct StartupFigures {
  double toFirstPutMillis = 0;
  double shutdownMillis = 0;
  double wholeProcessMillis = 0;
  int probes = 0;
};
StartupFigures measureStartup(const std::string& self, const std::string& host, int port, int starts);

// The body of a start-up probe (`--first-put HOST PORT`): construct a client, put once, report, shut down,
// report. Returns the process's exit status.
int runStartupProbe(const std::string& host, int port);

// Redis at `connections` connections: SET and GET of 100-byte values with redis-benchmark against a
// redis-server on an ephemeral port, both found on the PATH. Empty when either is missing.
struct RedisFigures {
  double setPerSecond = 0;
  double getPerSecond = 0;
};
std::vector<RedisFigures> measureRedis(const std::vector<int>& connections, int requests);

}  // namespace bench
}  // namespace korvane

#endif  // KORVANE_BENCH_PROCESSES_H_
