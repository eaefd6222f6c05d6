// Destroy and client-gone hooks of the member's services.
#include "member/server/ServiceHooks.h"

#include <utility>

namespace korvane {
namespace testmember {

// Keeps the callbacks that services file for destroyed objects and departed clients, and runs them
// on request. Several hooks may share one service name; the multimap keeps them in filing order.
void ServiceHooks::onDestroy(const std::string& serviceName, DestroyHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  destroyHooks_.emplace(serviceName, std::move(hook));
}

void ServiceHooks::onClientGone(ClientGoneHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  clientGoneHooks_.push_back(std::move(hook));
}

bool ServiceHooks::destroy(const std::string& serviceName, const std::string& name) const {
  std::vector<DestroyHook> hooks;
  {
    // The hooks are copied under the mutex and run after it is released, so a hook may call back
    // into this registry.
    std::lock_guard<std::mutex> lock(mu_);
    auto range = destroyHooks_.equal_range(serviceName);
    for (auto it = range.first; it != range.second; ++it) hooks.push_back(it->second);
  }
  for (const DestroyHook& h : hooks) h(name);
  return !hooks.empty();
}

void ServiceHooks::clientGone(const std::string& clientUuid) const {
  std::vector<ClientGoneHook> hooks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hooks = clientGoneHooks_;
  }
  for (const ClientGoneHook& h : hooks) h(clientUuid);
}

}  // namespace testmember
}  // namespace korvane
