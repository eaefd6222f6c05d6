// Per-type overrides and lockstep answering.
#include <gtest/gtest.h>

#include "member/server/Lockstep.h"
#include "member/server/Script.h"
#include "member/tests/MemberFixture.h"

namespace korvane {
namespace testmember {
namespace {

// Checks that a test can replace, extend or delay the answers of a started member, as seen by raw
// clients on the wire. Handlers registered through script() take over a request type and answer
// through the RequestContext, while lockstep() holds captured requests until the test answers or
// releases them. Either must be set up before the request it should catch is sent.
class ScriptTest : public MemberFixture {};

TEST_F(ScriptTest, OverrideReplacesOrExtendsTheMembersHandling) {
  startCluster(2);
  // The last argument limits the override to member 1, so member 0 still lists its 2 partitions
  // below.
  cluster_->script().onRequest(
      0x0008, [](RequestContext& ctx) { ctx.reply(codec::PartitionsResponse()); }, 1);
  auto onOne = connect(1, false);
  onOne->sendRequest(codec::ClientGetPartitionsRequest());
  EXPECT_TRUE(decode<codec::PartitionsResponse>(onOne->read().value()).partitions.empty());
  auto onZero = connect(0, false);
  onZero->sendRequest(codec::ClientGetPartitionsRequest());
  EXPECT_EQ(decode<codec::PartitionsResponse>(onZero->read().value()).partitions.size(), 2u);

  int seen = 0;
  // Without a member argument the override also reaches member 0. It counts before it replies, so
  // the count is settled once the reply has been read.
  cluster_->script().onRequest(0x000F, [&seen](RequestContext& ctx) {
    ++seen;
    ctx.replyDefault();
  });
  onZero->sendRequest(codec::ClientPingRequest());
  EXPECT_EQ(onZero->read().value().type, 100);
  EXPECT_EQ(seen, 1);
  cluster_->script().clearRequest(0x0008, 1);
  onOne->sendRequest(codec::ClientGetPartitionsRequest());
  EXPECT_EQ(decode<codec::PartitionsResponse>(onOne->read().value()).partitions.size(), 2u);
}

TEST_F(ScriptTest, ScriptedPartitionTableIsSentAsItStands) {
  startCluster(2);
  // Duplicates, -1, the largest int32 and an empty list must come back unchanged, so the table may
  // not be sorted, deduplicated or range-checked.
  const std::vector<std::pair<Address, std::vector<int32_t>>> table = {
      {cluster_->address(0), {0, 271, 100000, 2147483647, -1, 0}}, {cluster_->address(1), {}}};
  cluster_->script().setPartitionTable(table, 1);
  auto onOne = connect(1, false);
  onOne->sendRequest(codec::ClientGetPartitionsRequest());
  EXPECT_EQ(decode<codec::PartitionsResponse>(onOne->read().value()).partitions, table);
  auto onZero = connect(0, false);
  onZero->sendRequest(codec::ClientGetPartitionsRequest());
  EXPECT_EQ(decode<codec::PartitionsResponse>(onZero->read().value()).partitions, cluster_->partitionTable());
}

TEST_F(ScriptTest, OverrideCanAnswerWithAnotherType) {
  startCluster();
  // Set before the client authenticates, because the authentication is itself the overridden
  // request.
  cluster_->script().onRequest(0x0002, [](RequestContext& ctx) { ctx.replyPayload(100, {}); });
  RawClient c(cluster_->address(0));
  ClusterOptions d = ClusterOptions::defaults();
  EXPECT_EQ(c.authenticate(d.groupName, d.groupPassword, true).type, 100);
}

TEST_F(ScriptTest, LockstepAnswersInTheOrderTheTestChooses) {
  startCluster();
  auto c = connect(0, false);
  cluster_->lockstep().capture(0x000F);
  int64_t first = c->sendRequest(codec::ClientPingRequest());
  int64_t second = c->sendRequest(codec::ClientPingRequest());
  // Held requests are handed out in arrival order, which the check of the first correlation id
  // relies on.
  std::shared_ptr<RequestContext> a = cluster_->lockstep().expect(0x000F, std::chrono::milliseconds(5000));
  std::shared_ptr<RequestContext> b = cluster_->lockstep().expect(0x000F, std::chrono::milliseconds(5000));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->correlationId(), first);
  EXPECT_FALSE(c->read(kShortWait));
  b->replyDefault();
  EXPECT_EQ(c->read().value().correlationId, second);
  a->replyError(29, "late");
  EXPECT_EQ(decodeError(c->read().value()).errorCode, 29);
  // Both requests were already taken by expect, so nothing is left to hand out.
  EXPECT_FALSE(cluster_->lockstep().expect(0x000F, std::chrono::milliseconds(50)));

  c->sendRequest(codec::ClientPingRequest());
  // Without this wait releaseAll could run before the request arrives, which would then stay held
  // and unanswered.
  ASSERT_TRUE(cluster_->lockstep().waitHeld(1, std::chrono::milliseconds(5000)));
  cluster_->lockstep().releaseAll();
  EXPECT_EQ(c->read().value().type, 100);
  cluster_->lockstep().stopCapturing(0x000F);
  c->sendRequest(codec::ClientPingRequest());
  EXPECT_EQ(c->read().value().type, 100);
}

TEST_F(ScriptTest, SecondReplyToOneRequestIsReported) {
  startCluster();
  cluster_->script().onRequest(0x000F, [](RequestContext& ctx) {
    ctx.replyDefault();
    ctx.replyDefault();
  });
  auto c = connect(0, false);
  c->sendRequest(codec::ClientPingRequest());
  // One reply arrives; the second is kept off the wire and recorded as one diagnostics error.
  EXPECT_TRUE(c->read());
  EXPECT_FALSE(c->read(kShortWait));
  EXPECT_EQ(cluster_->diagnostics().takeErrors().size(), 1u);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
