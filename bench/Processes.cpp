// Child processes of the benchmark: spawn with a pipe, read lines with a time limit, end and reap.
#include "Processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Loopback.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/ILogger.h"

// Everything here is built on ChildProcess, which starts a program with one pipe and hands its
// output back line by line. MemberProcess reads lines until the member names its port, and
// measureRedis reads the rates from the tool's CSV. measureStartup runs the benchmark binary
// again; that child ends up in runStartupProbe, which writes clock readings to the pipe, and the
// parent subtracts its own readings from them. A child not yet waited for is ended by the
// destructor, so an early return or an exception leaves none running.
extern char** environ;

namespace korvane {
namespace bench {
namespace {

// Agreed between both sides: the parent places the pipe's write end on this descriptor and the
// probe writes its reports there.
constexpr int kProbeFd = 3;

// On Linux this clock is shared by all processes of the machine, so a child's reading can be
// compared with the parent's.
int64_t monotonicNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Takes its own copy, since it sorts. An even count yields the upper middle value: 1, 2, 3, 4
// gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The path of the executable `name` on PATH; empty when there is none.
std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t begin = 0;
  // Each pass handles one colon-separated entry. For "/a:/b" begin goes 0, 3, 6 and the loop ends
  // past length 5. Empty entries are skipped by the end > begin test.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return std::string();
}

// Takes the port from the address that bindLoopback fills in, and closes the socket so that the
// server can bind the port itself.
int freeLoopbackPort() {
  sockaddr_in address;
  close(bindLoopback(address));
  return ntohs(address.sin_port);
}

bool canConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const sockaddr_in address = loopbackAddress(port);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool pipeOnFd3)
    : pid_(-1), readFd_(-1), reaped_(false) {
  int fds[2];
  // Close-on-exec keeps both original ends out of the child; only the copy made by dup2 in the
  // child survives the exec.
  check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeOnFd3) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], kProbeFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  }
  // These pointers borrow the strings of argv, which outlive the spawn call; the list must end
  // with a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or readLine would never see the end of the pipe after
  // the child exits.
  close(fds[1]);
  readFd_ = fds[0];
  // The spawn call returns the error number itself. A constructor that throws gets no destructor
  // call, so the read end is closed here.
  if (rc != 0) {
    close(readFd_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again.
  if (!reaped_) {
    kill(pid_, SIGTERM);
    wait(5000);
  }
  close(readFd_);
}

// Bytes past a line break stay in pending_ for the next call: reading "put 5\ndo" returns "put 5"
// and keeps "do". The deadline covers the whole call, however many reads it takes, and a line
// already buffered is returned even with a time-out of 0.
bool ChildProcess::readLine(std::string& line, int timeoutMillis) {
  const int64_t deadline = monotonicNanos() + static_cast<int64_t>(timeoutMillis) * 1000000;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const int64_t left = (deadline - monotonicNanos()) / 1000000;
    if (left <= 0) return false;
    pollfd p = {readFd_, POLLIN, 0};
    // A time-out or an interrupting signal leads back to the top, where the remaining time is
    // worked out again.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(readFd_, buffer, sizeof(buffer));
    // At the end of the pipe, text without a final line break stays in pending_ and is not
    // returned.
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// Returns the raw waitpid status, which is 0 only for a normal exit with code 0. A child can be
// reaped once, so later calls return 0 at once.
int ChildProcess::wait(int timeoutMillis) {
  if (reaped_) return 0;
  int status = 0;
  for (int waited = 0; waited < timeoutMillis; waited += 5) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return status;
    }
    usleep(5000);
  }
  // After SIGKILL a blocking wait is used, so no zombie is left behind.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  reaped_ = true;
  return status;
}

MemberProcess::MemberProcess(const std::string& path)
    : process_({path, "--port", "0", "--journal", "1", "--journal-payload", "0", "--idle-timeout", "120"},
               false),
      port_(0) {
  // "korvane test member ready on 127.0.0.1:PORT (group ..."
  std::string line;
  // The 20 s limit applies to each line, not to the whole start.
  while (process_.readLine(line, 20000)) {
    const std::string marker = "ready on ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    // For "ready on HOST:5801 (group" this is "HOST:5801 (group": the host ends at the colon, and
    // atoi reads 5801 and stops at the blank.
    const std::string where = line.substr(at + marker.size());
    const size_t colon = where.find(':');
    host_ = where.substr(0, colon);
    port_ = std::atoi(where.c_str() + colon + 1);
    return;
  }
  throw std::runtime_error("the test member did not report ready: " + path);
}

// A probe that fails in any step is left out of all three lists, so they keep equal lengths and
// probes tells how many runs the medians rest on. With the put at 40 ms, down at 55 and the end at
// 60 after the start, a probe adds 40, 15 and 60.
StartupFigures measureStartup(const std::string& self, const std::string& host, int port, int starts) {
  std::vector<double> toPut, down, whole;
  for (int i = 0; i < starts; ++i) {
    const int64_t started = monotonicNanos();
    ChildProcess probe({self, "--first-put", host, std::to_string(port)}, true);
    std::string putLine, downLine;
    const bool reported = probe.readLine(putLine, 30000) && probe.readLine(downLine, 30000);
    // Runs even when a report is missing, so the child is reaped before the next start. The wait
    // polls every 5 ms, which limits how finely the whole-process time is resolved.
    const int status = probe.wait(30000);
    const int64_t ended = monotonicNanos();
    long long putAt = 0, downAt = 0;
    if (!reported || status != 0 || std::sscanf(putLine.c_str(), "put %lld", &putAt) != 1 ||
        std::sscanf(downLine.c_str(), "down %lld", &downAt) != 1) {
      continue;
    }
    toPut.push_back(static_cast<double>(putAt - started) / 1e6);
    down.push_back(static_cast<double>(downAt - putAt) / 1e6);
    whole.push_back(static_cast<double>(ended - started) / 1e6);
  }
  StartupFigures figures;
  figures.toFirstPutMillis = median(toPut);
  figures.shutdownMillis = median(down);
  figures.wholeProcessMillis = median(whole);
  figures.probes = static_cast<int>(toPut.size());
  return figures;
}

int runStartupProbe(const std::string& host, int port) {
  util::ILogger::getLogger()->setLogLevel(90);
  client::ClientConfig config;
  config.addAddress(client::Address(host, port));
  char line[64];
  {
    client::KorvaneClient client(config);
    client::IMap<int, std::string> map = client.getMap<int, std::string>("bench-startup");
    map.put(1, std::string(100, 'v'));
    std::snprintf(line, sizeof(line), "put %lld\n", static_cast<long long>(monotonicNanos()));
    if (write(kProbeFd, line, std::strlen(line)) < 0) return 1;
    client.shutdown();
  }
  // Read after the block has ended, so the shutdown figure includes destroying the map and the
  // client.
  std::snprintf(line, sizeof(line), "down %lld\n", static_cast<long long>(monotonicNanos()));
  return write(kProbeFd, line, std::strlen(line)) < 0 ? 1 : 0;
}

std::vector<RedisFigures> measureRedis(const std::vector<int>& connections, int requests) {
  std::vector<RedisFigures> figures;
  const std::string server = findOnPath("redis-server");
  const std::string tool = findOnPath("redis-benchmark");
  if (server.empty() || tool.empty()) return figures;
  const int port = freeLoopbackPort();
  ChildProcess redis({server, "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "",
                      "--appendonly", "no", "--daemonize", "no"},
                     false);
  // Tries for about 5 s (500 * 10 ms) until the server accepts connections, as the tool needs it
  // listening.
  for (int i = 0; i < 500 && !canConnect(port); ++i) usleep(10000);
  // One run and one entry per connection count, so figures[i] belongs to connections[i]; a rate
  // the tool did not print stays 0.
  for (int c : connections) {
    RedisFigures f;
    ChildProcess run({tool, "-h", "127.0.0.1", "-p", std::to_string(port), "-c", std::to_string(c), "-n",
                      std::to_string(requests), "-d", "100", "-r", "16000", "-t", "set,get", "--csv"},
                     false);
    std::string line;
    // "SET","123456.78",...
    while (run.readLine(line, 120000)) {
      double rps = 0;
      // Each pattern matches only its own row, so the CSV header and other lines change nothing.
      if (std::sscanf(line.c_str(), "\"SET\",\"%lf\"", &rps) == 1) f.setPerSecond = rps;
      if (std::sscanf(line.c_str(), "\"GET\",\"%lf\"", &rps) == 1) f.getPerSecond = rps;
    }
    run.wait(10000);
    figures.push_back(f);
  }
  return figures;
}

}  // namespace bench
}  // namespace korvane
