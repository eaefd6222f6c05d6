// End-to-end fixture: a KorvaneClient against an in-process test cluster of 1 or 3 members, smart routing on
// or off, with short heartbeat and retry settings so that failure paths run in seconds. Reusable by every
// suite that needs a running client (derive, or instantiate the TEST_P shapes below).
#ifndef KORVANE_TESTS_MEMBER_RUNTIME_CLIENTCLUSTERFIXTURE_H_
#define KORVANE_TESTS_MEMBER_RUNTIME_CLIENTCLUSTERFIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/ClientProperties.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/LifecycleListener.h"
#include "korvane/client/spi/ClientContext.h"
#include "member/server/TestCluster.h"
#include "unit/client/KorvaneClientTestPeer.h"

namespace korvane {
namespace client {
namespace test {

// Hang guard for every wait of a test; never an expectation on elapsed time.
constexpr std::chrono::milliseconds kWaitLimit(30000);

// Waits until `condition` holds, polling; returns whether it did within `limit`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Records the lifecycle states a client fires, in order.
class LifecycleRecorder : public LifecycleListener {
 public:
  void lifecycleStateChanged(const LifecycleEvent& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    states_.push_back(event.getState());
  }
  std::vector<LifecycleEvent::LifeCycleState> states() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return states_;
  }
  size_t count(LifecycleEvent::LifeCycleState state) const {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t n = 0;
    for (LifecycleEvent::LifeCycleState s : states_) {
      n += s == state ? 1 : 0;
    }
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LifecycleEvent::LifeCycleState> states_;
};

// The cluster shape of one parameterised run.
struct ClusterShape {
  int members;
  bool smart;
};

inline void PrintTo(const ClusterShape& shape, std::ostream* out) {
  *out << shape.members << (shape.members == 1 ? " member, " : " members, ")
       << (shape.smart ? "smart" : "unisocket");
}

inline std::string shapeName(const ::testing::TestParamInfo<ClusterShape>& info) {
  return std::to_string(info.param.members) + (info.param.members == 1 ? "Member" : "Members") +
         (info.param.smart ? "Smart" : "Unisocket");
}

// The four shapes every behaviour suite runs against:
//   INSTANTIATE_TEST_SUITE_P(Shapes, MySuite, ::testing::ValuesIn(allShapes()), shapeName);
inline std::vector<ClusterShape> allShapes() {
  return {ClusterShape{1, true}, ClusterShape{1, false}, ClusterShape{3, true}, ClusterShape{3, false}};
}

// Short settings: heartbeat every second, a connection silent for 3 s stops heart-beating, 3 resends,
// 1 s retry wait, 2 s connect time-out, two extra owner-connection passes 1.5 s apart (which also lets a
// request wait up to 6 s for a new owner connection).
struct ClientTimings {
  std::string heartbeatInterval = "1";
  std::string heartbeatTimeout = "3";
  std::string retryCount = "3";
  std::string retryWaitTime = "1";
  int connectionTimeoutMillis = 2000;
  int connectionAttemptLimit = 2;
  int attemptPeriodMillis = 1500;
};

// Starts the cluster in `startCluster`, the client in `startClient`; TearDown destroys the client first,
// then shuts the cluster down and fails the test for every error the members noticed. Listeners given to
// the client must outlive it: make them members of the fixture (like `lifecycle_`), not locals of a test.
class ClientClusterFixtureBase : public ::testing::Test {
 protected:
  void TearDown() override {
    client_.reset();
    if (cluster_) {
      cluster_->shutdown();
      for (const std::string& e : cluster_->diagnostics().errors()) {
        ADD_FAILURE() << "member error: " << e;
      }
    }
  }

  void startCluster(int members,
                    testmember::ClusterOptions options = testmember::ClusterOptions::defaults()) {
    options.members = members;
    cluster_.reset(new testmember::TestCluster(options));
    cluster_->start();
  }

  // A configuration for the running cluster: every member's address, the routing mode, the short timings.
  ClientConfig& makeConfig(bool smart, const ClientTimings& timings = ClientTimings()) {
    config_.reset(new ClientConfig());
    for (int i = 0; i < cluster_->memberCount(); ++i) {
      if (cluster_->isListed(i)) {
        config_->addAddress(Address(cluster_->address(i).host, cluster_->address(i).port));
      }
    }
    config_->setSmart(smart)
        .setConnectionTimeout(timings.connectionTimeoutMillis)
        .setConnectionAttemptLimit(timings.connectionAttemptLimit)
        .setAttemptPeriod(timings.attemptPeriodMillis)
        .setProperty(ClientProperties::PROP_HEARTBEAT_INTERVAL, timings.heartbeatInterval)
        .setProperty(ClientProperties::PROP_HEARTBEAT_TIMEOUT, timings.heartbeatTimeout)
        .setProperty(ClientProperties::PROP_REQUEST_RETRY_COUNT, timings.retryCount)
        .setProperty(ClientProperties::PROP_REQUEST_RETRY_WAIT_TIME, timings.retryWaitTime);
    const testmember::ClusterOptions& options = cluster_->options();
    config::GroupConfig group(options.groupName, options.groupPassword);
    config_->setGroupConfig(group);
    return *config_;
  }

  // Builds the client from the configuration of `makeConfig` (made with `smart` when not made yet).
  KorvaneClient& startClient(bool smart = true) {
    if (!config_) {
      makeConfig(smart);
    }
    client_.reset(new KorvaneClient(*config_));
    return *client_;
  }

  // `startClient` on another thread, for starts that must end by themselves: the exception the constructor
  // threw (empty when it returned). A start still running after the hang guard fails the test; the cluster
  // is then shut down, and a start that even so does not end aborts the process rather than hang.
  std::exception_ptr startClientGuarded(bool smart) {
    std::future<void> started = std::async(std::launch::async, [this, smart]() { startClient(smart); });
    if (started.wait_for(kWaitLimit) != std::future_status::ready) {
      ADD_FAILURE() << "the client's start did not end within the hang guard";
      cluster_->shutdown();
      if (started.wait_for(kWaitLimit) != std::future_status::ready) {
        std::fprintf(stderr, "the client's start does not end\n");
        std::abort();
      }
    }
    try {
      started.get();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  }

  KorvaneClient& client() { return *client_; }
  spi::ClientContext& context() { return KorvaneClientTestPeer::context(*client_); }
  testmember::TestCluster& cluster() { return *cluster_; }
  ClientConfig& config() { return *config_; }

  // The member index the client's owner connection leads to, -1 when none.
  int ownerMember() const {
    for (const testmember::ConnectionInfo& c : cluster_->connections()) {
      if (c.ownerConnection && c.authenticated) {
        return c.member;
      }
    }
    return -1;
  }

  // Records the client's lifecycle events once added to the configuration.
  LifecycleRecorder lifecycle_;
  std::unique_ptr<testmember::TestCluster> cluster_;
  std::unique_ptr<ClientConfig> config_;
  std::unique_ptr<KorvaneClient> client_;
};

// The parameterised flavour: SetUp starts a cluster of GetParam().members; tests call startClient(smart()).
class ClientClusterFixture : public ClientClusterFixtureBase,
                             public ::testing::WithParamInterface<ClusterShape> {
 protected:
  void SetUp() override { startCluster(GetParam().members); }
  bool smart() const { return GetParam().smart; }
  int members() const { return GetParam().members; }
  KorvaneClient& startClient() { return ClientClusterFixtureBase::startClient(smart()); }
  ClientConfig& makeConfig(const ClientTimings& timings = ClientTimings()) {
    return ClientClusterFixtureBase::makeConfig(smart(), timings);
  }
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RUNTIME_CLIENTCLUSTERFIXTURE_H_
