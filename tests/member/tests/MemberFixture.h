// Fixture of the member's own tests: a started cluster, checked for member errors when the test ends.
#ifndef KORVANE_TESTMEMBER_TESTS_MEMBERFIXTURE_H_
#define KORVANE_TESTMEMBER_TESTS_MEMBERFIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "member/codec/MemberCodecs.h"
#include "member/server/TestCluster.h"
#include "member/testing/RawClient.h"

namespace korvane {
namespace testmember {

constexpr std::chrono::milliseconds kShortWait(300);

class MemberFixture : public ::testing::Test {
 protected:
  // Starts a cluster; tests that need another shape call it again before using the cluster.
  void startCluster(int members = 1, int partitions = 271) {
    ClusterOptions o = ClusterOptions::defaults();
    o.members = members;
    o.partitionCount = partitions;
    startCluster(o);
  }
  void startCluster(const ClusterOptions& o) {
    cluster_.reset(new TestCluster(o));
    cluster_->start();
  }

  void TearDown() override {
    if (!cluster_) return;
    cluster_->shutdown();
    for (const std::string& e : cluster_->diagnostics().errors()) ADD_FAILURE() << "member error: " << e;
  }

  // A client connected to `member` and authenticated with the default group.
  std::unique_ptr<RawClient> connect(int member = 0, bool owner = true,
                                     const std::optional<std::string>& uuid = std::nullopt) {
    std::unique_ptr<RawClient> c(new RawClient(cluster_->address(member)));
    ClusterOptions d = ClusterOptions::defaults();
    Frame reply = c->authenticate(d.groupName, d.groupPassword, owner, uuid, uuid ? uuid : std::nullopt);
    EXPECT_EQ(reply.type, codec::AuthenticationResponse::kType);
    return c;
  }

  template <typename Response>
  static Response decode(const Frame& f) {
    EXPECT_EQ(f.type, Response::kType);
    PayloadReader in(f.payload.data(), f.payload.size());
    Response r = Response::decode(in);
    EXPECT_EQ(in.remaining(), 0u);
    return r;
  }

  static ErrorInfo decodeError(const Frame& f) {
    EXPECT_EQ(f.type, ErrorInfo::kType);
    PayloadReader in(f.payload.data(), f.payload.size());
    return ErrorInfo::decode(in);
  }

  std::unique_ptr<TestCluster> cluster_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_TESTS_MEMBERFIXTURE_H_
