// The receive pipeline of every request frame: checks, journal, lockstep, fault rules, then the handler for
// its message type (a scripted override, else the member's own).
#ifndef KORVANE_TESTMEMBER_SERVER_DISPATCHER_H_
#define KORVANE_TESTMEMBER_SERVER_DISPATCHER_H_

#include <cstdint>
#include <map>
#include <memory>

#include "member/server/RequestContext.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

class MemberConnection;
class TestCluster;

class Dispatcher {
 public:
  explicit Dispatcher(TestCluster& cluster) : cluster_(cluster) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Files the member's own handler for a request type. REQUIRES: before the cluster starts.
  void add(uint16_t type, Handler handler);
  bool has(uint16_t type) const { return handlers_.count(type) != 0; }
  // For services that file hooks with the cluster when they are installed.
  TestCluster& cluster() const { return cluster_; }

  // Called on the connection's reader thread for each frame.
  void onFrame(const std::shared_ptr<MemberConnection>& connection, Frame frame);
  // Runs the override for the request's type, else the member's own handler.
  void run(RequestContext& ctx);
  // Runs the member's own handler; answers error 65 when there is none.
  void runDefault(RequestContext& ctx);

 private:
  void check(const MemberConnection& connection, const Frame& frame, int32_t* computedPartition);

  TestCluster& cluster_;
  std::map<uint16_t, Handler> handlers_;
};

// Services whose objects live in the partition of their name (serialized as a string) rather than of a key.
bool isRoutedByName(uint16_t type);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_DISPATCHER_H_
