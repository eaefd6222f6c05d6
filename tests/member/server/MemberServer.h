// One member of a test cluster: its listening socket, accept thread and connections.
#ifndef KORVANE_TESTMEMBER_SERVER_MEMBERSERVER_H_
#define KORVANE_TESTMEMBER_SERVER_MEMBERSERVER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "member/server/Socket.h"
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

class MemberConnection;
class TestCluster;

// start() returns once the member listens; stop() closes the listener, shuts down every connection and joins
// every thread. A stopped member can be started again on the same port.
class MemberServer {
 public:
  MemberServer(TestCluster& cluster, int index, std::string host, int port, std::string uuid);
  ~MemberServer();
  MemberServer(const MemberServer&) = delete;
  MemberServer& operator=(const MemberServer&) = delete;

  // Throws std::runtime_error when the port cannot be bound.
  void start();
  void stop();
  bool running() const { return running_.load(); }
  // A paused member accepts nothing and reads nothing; its connections stay open.
  void setPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_.load(); }

  int index() const { return index_; }
  // The address the member announces: the host text clients use and the listening port.
  Address address() const;
  std::string uuid() const;
  void setUuid(const std::string& uuid);
  // Live connections (copies of the shared pointers).
  std::vector<std::shared_ptr<MemberConnection>> connections() const;

 private:
  void acceptLoop();
  void reapClosed();

  TestCluster& cluster_;
  const int index_;
  const std::string host_;
  std::atomic<int> port_;
  mutable std::mutex mu_;
  std::string uuid_;
  std::vector<std::shared_ptr<MemberConnection>> connections_;
  Socket listener_;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> running_{false};
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_MEMBERSERVER_H_
