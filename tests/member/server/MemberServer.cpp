// Member listener and connection bookkeeping.
#include "member/server/MemberServer.h"

#include <chrono>

#include "member/server/MemberConnection.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace testmember {

namespace {
// Runs one member's listening side. start() binds the socket and spawns the accept thread, which
// wraps each accepted socket in a MemberConnection, files it in connections_ and starts its
// reader. That thread also joins connections that have closed, while stop() takes down those that
// remain. mu_ guards connections_ and uuid_. This constant bounds one wait for a client, so the
// loop keeps coming back to its stop and pause flags.
constexpr int kAcceptPollMs = 20;
}

MemberServer::MemberServer(TestCluster& cluster, int index, std::string host, int port, std::string uuid)
    : cluster_(cluster), index_(index), host_(std::move(host)), port_(port), uuid_(std::move(uuid)) {}

MemberServer::~MemberServer() { stop(); }

void MemberServer::start() {
  if (running_.load()) return;
  listener_ = Socket::listenOn(host_, port_.load());
  // With port 0 the system picks a free port; storing the real one lets address() announce it and
  // a later start() bind it again.
  port_ = listener_.localPort();
  stopping_ = false;
  paused_ = false;
  running_ = true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void MemberServer::stop() {
  stopping_ = true;
  // Joined first, so the listener is no longer in use when it closes and no connection is added
  // after the swap.
  if (acceptThread_.joinable()) acceptThread_.join();
  listener_.close();
  std::vector<std::shared_ptr<MemberConnection>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    all.swap(connections_);
  }
  // Ask them all before joining the first, so the readers wind down side by side.
  for (auto& c : all) c->close();
  for (auto& c : all) c->join();
  running_ = false;
}

Address MemberServer::address() const { return Address{host_, port_.load()}; }

std::string MemberServer::uuid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uuid_;
}

void MemberServer::setUuid(const std::string& uuid) {
  std::lock_guard<std::mutex> lock(mu_);
  uuid_ = uuid;
}

std::vector<std::shared_ptr<MemberConnection>> MemberServer::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<MemberConnection>> out;
  for (const auto& c : connections_) {
    if (!c->closed()) out.push_back(c);
  }
  return out;
}

void MemberServer::acceptLoop() {
  while (!stopping_.load()) {
    reapClosed();
    if (paused_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPollMs));
      continue;
    }
    Socket s = listener_.accept(kAcceptPollMs);
    if (!s.valid()) continue;
    auto c = std::make_shared<MemberConnection>(cluster_, *this, cluster_.nextConnectionId(), std::move(s));
    {
      std::lock_guard<std::mutex> lock(mu_);
      connections_.push_back(c);
    }
    c->start();
  }
}

void MemberServer::reapClosed() {
  std::vector<std::shared_ptr<MemberConnection>> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->closed()) {
        // This copy keeps the connection alive after the erase until it is joined, outside mu_.
        done.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) c->join();
}

}  // namespace testmember
}  // namespace korvane
