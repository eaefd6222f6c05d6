// Preamble, authentication, membership registration, partition table, ping, destroy proxy, error replies and
// the frame checks of the member.
#include <gtest/gtest.h>

#include <set>

#include "member/server/Diagnostics.h"
#include "member/server/Script.h"
#include "member/tests/MemberFixture.h"

namespace korvane {
namespace testmember {
namespace {

// Talks to a running test cluster over raw connections and checks the member's replies together
// with what the cluster recorded on its side. A connection goes through a fixed order: the
// preamble, then an authentication request, then ordinary requests; the tests break that order or
// a single frame field to see how the member reacts. Faults made by the sender show up in the
// cluster's diagnostics, which the tests take and count after the reply or the close has arrived.
// Most later tests start from an already authenticated connection given by the fixture's connect.
class HandshakeTest : public MemberFixture {};

TEST_F(HandshakeTest, OwnerAuthenticationGivesTheMembersAddressAndANewClientUuid) {
  startCluster();
  RawClient c(cluster_->address(0));
  ClusterOptions d = ClusterOptions::defaults();
  Frame reply = c.authenticate(d.groupName, d.groupPassword, true);
  EXPECT_EQ(reply.correlationId, 1);
  EXPECT_EQ(reply.flags, kFlagWhole);
  auto r = decode<codec::AuthenticationResponse>(reply);
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.address);
  EXPECT_EQ(r.address->host, "127.0.0.1");
  EXPECT_EQ(r.address->port, cluster_->port(0));
  ASSERT_TRUE(r.uuid);
  // The uuid is in its usual text form: 32 hex digits and 4 hyphens make 36 characters.
  EXPECT_EQ(r.uuid->size(), 36u);
  // The owner uuid is that of the member which accepted the owner connection, here member 0. A
  // later connection has to send it back together with the client uuid.
  EXPECT_EQ(*r.ownerUuid, cluster_->uuid(0));
  EXPECT_EQ(r.serializationVersion, 1);

  // A later ordinary connection of the same client sends the uuids it was given and keeps its identity.
  RawClient ordinary(cluster_->address(0));
  ordinary.sendPreamble();
  codec::ClientAuthenticationRequest again;
  again.username = d.groupName;
  again.password = d.groupPassword;
  again.uuid = r.uuid;
  again.ownerUuid = r.ownerUuid;
  again.clientType = "CPP";
  again.serializationVersion = 1;
  // Sent under correlation id 2, because id 1 was used by the first authentication of the same
  // client. isOwnerConnection is not set here, and the record checked below shows it as false.
  ordinary.send(Frame::of(again, 0), 2);
  auto second = decode<codec::AuthenticationResponse>(ordinary.read().value());
  EXPECT_EQ(*second.uuid, *r.uuid);

  // The records are in order of arrival: index 0 is the owner connection, which had no uuid to
  // send yet, and index 1 the ordinary one.
  std::vector<AuthRecord> auths = cluster_->authentications();
  ASSERT_EQ(auths.size(), 2u);
  EXPECT_FALSE(auths[0].sentUuid);
  EXPECT_TRUE(auths[0].ownerConnection);
  EXPECT_EQ(*auths[1].sentUuid, *r.uuid);
  EXPECT_EQ(*auths[1].sentOwnerUuid, cluster_->uuid(0));
  EXPECT_FALSE(auths[1].ownerConnection);
  EXPECT_EQ(auths[1].clientType, "CPP");
}

// A refusal carries no address, while a status set by script reaches the client unchanged, even a
// value such as 200. Each attempt opens its own RawClient, so no case starts from a connection
// that was already answered.
TEST_F(HandshakeTest, WrongCredentialsAndScriptedStatusesAreAnswered) {
  startCluster();
  ClusterOptions d = ClusterOptions::defaults();
  {
    RawClient c(cluster_->address(0));
    auto r = decode<codec::AuthenticationResponse>(c.authenticate(d.groupName, "wrong", true));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.address);
  }
  for (uint8_t status : {2, 200}) {
    SCOPED_TRACE(static_cast<int>(status));
    // The credentials below are right, so a status of 2 or 200 can only come from the script. It
    // does not linger: the authentication after the loop gets status 0 again.
    cluster_->script().setAuthStatus(status, 1);
    RawClient c(cluster_->address(0));
    EXPECT_EQ(
        decode<codec::AuthenticationResponse>(c.authenticate(d.groupName, d.groupPassword, true)).status,
        status);
  }
  // Leaves out the address alone. The status is still 0 and the uuid is still present, so a client
  // can meet a successful reply without an address.
  cluster_->script().setAuthAddressOmitted(true);
  RawClient c(cluster_->address(0));
  auto r = decode<codec::AuthenticationResponse>(c.authenticate(d.groupName, d.groupPassword, true));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.address);
  EXPECT_TRUE(r.uuid);
}

// The good round sends exactly the expected bytes and gets status 0. The other round changes only
// the last byte, from 2 to 3, and gets status 1, so a comparison of length or of a prefix would
// not pass.
TEST_F(HandshakeTest, CustomCredentialsAreComparedByteForByte) {
  ClusterOptions o = ClusterOptions::defaults();
  o.expectedCredentials = Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  startCluster(o);
  for (bool good : {true, false}) {
    SCOPED_TRACE(good);
    RawClient c(cluster_->address(0));
    c.sendPreamble();
    codec::ClientAuthenticationCustomRequest r;
    r.credentials = *o.expectedCredentials;
    if (!good) r.credentials.back() = 3;
    r.isOwnerConnection = true;
    r.clientType = "CPP";
    r.serializationVersion = 1;
    c.sendRequest(r);
    EXPECT_EQ(decode<codec::AuthenticationResponse>(c.read().value()).status, good ? 0 : 1);
  }
}

TEST_F(HandshakeTest, WrongPreambleClosesTheConnection) {
  startCluster();
  RawClient c(cluster_->address(0));
  c.sendBytes({'C', 'B', '1'});
  // Waiting for the close first makes sure that the member has dealt with the bytes before its
  // errors are taken.
  EXPECT_TRUE(c.waitClosed());
  std::vector<std::string> errors = cluster_->diagnostics().takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("preamble"), std::string::npos);
}

// The preamble is right here, so the close is caused by the ping alone: a request that comes
// before authentication is not answered but ends the connection and leaves one error.
TEST_F(HandshakeTest, RequestBeforeAuthenticationClosesTheConnection) {
  startCluster();
  RawClient c(cluster_->address(0));
  c.sendPreamble();
  c.sendRequest(codec::ClientPingRequest());
  EXPECT_TRUE(c.waitClosed());
  EXPECT_EQ(cluster_->diagnostics().takeErrors().size(), 1u);
}

// The reply comes first and the member list follows as an event. Both carry the correlation id of
// the registration, which is how a client tells which listener an event belongs to; the event flag
// separates the two.
TEST_F(HandshakeTest, MembershipRegistrationAnswersWithIdAndMemberList) {
  startCluster(3);
  auto c = connect(1);
  int64_t id = c->sendRequest(codec::ClientAddMembershipListenerRequest());
  std::optional<Frame> reply = c->read();
  std::optional<Frame> event = c->read();
  ASSERT_TRUE(reply && event);
  EXPECT_EQ(reply->type, 104);
  EXPECT_EQ(reply->correlationId, id);
  EXPECT_EQ(event->flags, kFlagWhole | kFlagEvent);
  EXPECT_EQ(event->correlationId, id);
  auto list = decode<codec::MemberListEvent>(*event);
  ASSERT_EQ(list.members.size(), 3u);
  // The list follows member index order, although the registration was made at member 1 and not at
  // member 0.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.members[static_cast<size_t>(i)].address, cluster_->address(i));
    EXPECT_EQ(list.members[static_cast<size_t>(i)].uuid, cluster_->uuid(i));
  }
  std::vector<RegistrationInfo> regs = cluster_->membershipRegistrations();
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].member, 1);
  EXPECT_EQ(regs[0].correlationId, id);

  // The script turns the order round, so the event arrives before the reply that confirms its
  // registration. A client must be able to cope with both orders.
  cluster_->script().setMemberListBeforeReply(true);
  c->sendRequest(codec::ClientAddMembershipListenerRequest());
  EXPECT_EQ(c->read().value().type, codec::MemberListEvent::kType);
  EXPECT_EQ(c->read().value().type, 104);
}

TEST_F(HandshakeTest, PartitionTableListsEveryIdOnceInMemberOrder) {
  startCluster(3, 7);
  auto c = connect(2, false);
  c->sendRequest(codec::ClientGetPartitionsRequest());
  auto table = decode<codec::PartitionsResponse>(c->read().value());
  ASSERT_EQ(table.partitions.size(), 3u);
  std::set<int32_t> ids;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table.partitions[i].first, cluster_->address(static_cast<int>(i)));
    for (int32_t p : table.partitions[i].second) {
      // insert reports false for an id already seen, so an id listed twice fails here, whether
      // under one member or two. With 7 distinct ids counted at the end, the three lists together
      // cover the whole table.
      EXPECT_TRUE(ids.insert(p).second);
      EXPECT_EQ(cluster_->partitionOwner(p), static_cast<int>(i));
    }
  }
  EXPECT_EQ(ids.size(), 7u);
}

TEST_F(HandshakeTest, PingAndDestroyProxyAnswerVoid) {
  startCluster();
  auto c = connect(0, false);
  int64_t id = c->sendRequest(codec::ClientPingRequest());
  std::optional<Frame> pong = c->read();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->type, 100);
  EXPECT_EQ(pong->correlationId, id);
  EXPECT_TRUE(pong->payload.empty());
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "nothing";
  destroy.serviceName = "kv:impl:atomicLongService";
  c->sendRequest(destroy);
  EXPECT_EQ(c->read().value().type, 100);
}

// Unlike the frame faults below, an unknown type is recorded as a note and not as an error, and
// the client gets an ordinary error reply with code 65.
TEST_F(HandshakeTest, UnknownRequestTypeGetsUnsupportedOperation) {
  startCluster();
  auto c = connect(0, false);
  c->send(Frame::make(0x7F01, 0, {}));
  ErrorInfo e = decodeError(c->read().value());
  EXPECT_EQ(e.errorCode, 65);
  EXPECT_EQ(e.className, "UnsupportedOperationException");
  ASSERT_TRUE(e.message);
  EXPECT_EQ(cluster_->diagnostics().notes().size(), 1u);
}

// Each case spoils one property of a ping that is otherwise correct. The member still answers, so
// the connection can be used for the next case, and the error text names the property at fault.
TEST_F(HandshakeTest, FrameChecksReportEncoderFaults) {
  startCluster();
  auto c = connect(0, false);
  struct Case {
    const char* name;
    Frame frame;
    const char* expect;
  };
  Frame flags = Frame::make(0x000F, 0, {});
  flags.flags = 0x80;
  Frame partition = Frame::make(0x000F, 0, {});
  partition.partitionId = 3;
  Frame version = Frame::make(0x000F, 0, {});
  version.version = 2;
  // A ping has an empty payload, so a single extra byte is already more than its layout allows.
  Frame leftover = Frame::make(0x000F, 0, {0});
  const Case cases[] = {{"flags", flags, "flags"},
                        {"partition id", partition, "partition id"},
                        {"version", version, "version"},
                        {"payload longer than its layout", leftover, "layout"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->send(k.frame);
    // The reply is read before the errors are taken, so the frame has been handled by then. Taking
    // also empties the list, which is why each round expects exactly one error.
    ASSERT_TRUE(c->read());
    std::vector<std::string> errors = cluster_->diagnostics().takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(k.expect), std::string::npos) << errors[0];
  }
  // A correlation id used twice by one client, over any of its connections.
  c->send(Frame::make(0x000F, 0, {}), 1);
  // Id 1 belongs to the first authentication of a client, as the next test shows, so a ping that
  // carries it again is a repeat.
  ASSERT_TRUE(c->read());
  std::vector<std::string> errors = cluster_->diagnostics().takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("correlation id used before"), std::string::npos);
}

// The credentials are right and the request is answered; only the id, 5 instead of 1, is reported.
TEST_F(HandshakeTest, FirstAuthenticationOfANewClientMustUseCorrelationIdOne) {
  startCluster();
  RawClient c(cluster_->address(0));
  c.sendPreamble();
  codec::ClientAuthenticationRequest r;
  ClusterOptions d = ClusterOptions::defaults();
  r.username = d.groupName;
  r.password = d.groupPassword;
  r.isOwnerConnection = true;
  r.clientType = "CPP";
  r.serializationVersion = 1;
  c.send(Frame::of(r, 0), 5);
  ASSERT_TRUE(c.read());
  EXPECT_EQ(cluster_->diagnostics().takeErrors().size(), 1u);
}

// Needs no cluster, hence the plain TEST. The password is only required not to be empty, so its
// value can change without touching this test.
TEST(ClusterOptionsTest, DefaultsAreTheClientsGroup) {
  EXPECT_STREQ(ClusterOptions::kDefaultGroupName, "dev");
  ClusterOptions o = ClusterOptions::defaults();
  EXPECT_FALSE(o.groupPassword.empty());
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
