// What the member's services do when a client destroys one of their objects or a client is gone (its last
// connection closed), filed by each service when it is installed.
#ifndef KORVANE_TESTMEMBER_SERVER_SERVICEHOOKS_H_
#define KORVANE_TESTMEMBER_SERVER_SERVICEHOOKS_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {
namespace testmember {

// Thread-safe. Hooks run on the thread that reports the event (a member's reader thread), outside the
// registry's mutex, in the order they were filed; they must not block.
class ServiceHooks {
 public:
  using DestroyHook = std::function<void(const std::string& name)>;
  using ClientGoneHook = std::function<void(const std::string& clientUuid)>;

  ServiceHooks() = default;
  ServiceHooks(const ServiceHooks&) = delete;
  ServiceHooks& operator=(const ServiceHooks&) = delete;

  // Drops the object `name` of the service (the destroy-proxy request's service name).
  void onDestroy(const std::string& serviceName, DestroyHook hook);
  // Lets go of what the client held: locks, parked requests, open transactions.
  void onClientGone(ClientGoneHook hook);

  // Runs the service's destroy hooks; false when it has none.
  bool destroy(const std::string& serviceName, const std::string& name) const;
  void clientGone(const std::string& clientUuid) const;

 private:
  mutable std::mutex mu_;
  std::multimap<std::string, DestroyHook> destroyHooks_;
  std::vector<ClientGoneHook> clientGoneHooks_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_SERVICEHOOKS_H_
