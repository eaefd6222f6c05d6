// Several members sharing one cluster state: membership changes and their events, partitions, the journal.
#include <gtest/gtest.h>

#include "member/tests/MemberFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Changes a running cluster through cluster_ and checks what clients see of it over their sockets.
// For membership tests, listen registers a watcher and reads away the reply and the initial list,
// so the watcher's next message is the first one the test itself caused. Messages are then read in
// the order of the changes, and one left unread would be mistaken for the next. The other tests
// compare the cluster's partitions, journal and connection list with the requests that were sent.
class ClusterTest : public MemberFixture {
 protected:
  // An owner connection on `member` with a membership registration; the initial reply and list are read.
  std::unique_ptr<RawClient> listen(int member) {
    auto c = connect(member);
    c->sendRequest(codec::ClientAddMembershipListenerRequest());
    EXPECT_TRUE(c->read());
    EXPECT_TRUE(c->read());
    return c;
  }
};

TEST_F(ClusterTest, RemovedMemberIsAnnouncedBeforeItsSocketsClose) {
  startCluster(3, 9);
  auto watcher = listen(0);
  auto onLeaving = listen(1);
  std::string leaving = cluster_->uuid(1);
  cluster_->removeMember(1);
  // onLeaving is connected to the member being removed, so it can get the event only if it is sent
  // before that member's sockets close.
  for (RawClient* c : {watcher.get(), onLeaving.get()}) {
    std::optional<Frame> f = c->read();
    ASSERT_TRUE(f);
    auto e = decode<codec::MemberEvent>(*f);
    EXPECT_EQ(e.eventType, 2);
    EXPECT_EQ(e.member.uuid, leaving);
  }
  EXPECT_TRUE(onLeaving->waitClosed());
  EXPECT_EQ(cluster_->listedMembers(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(cluster_->partitionsOf(1).empty());
  // The two remaining members must hold all 9 partitions between them; how they split them is left
  // open.
  EXPECT_EQ(cluster_->partitionsOf(0).size() + cluster_->partitionsOf(2).size(), 9u);
}

TEST_F(ClusterTest, StoppedMemberCrashesAndComesBackWithANewUuid) {
  startCluster(2);
  auto watcher = listen(0);
  auto onStopped = connect(1, false);
  std::string before = cluster_->uuid(1);
  int port = cluster_->port(1);
  cluster_->stopMember(1);
  EXPECT_TRUE(onStopped->waitClosed());
  // value() throws when no message came in time, which fails the test at this point instead of
  // decoding nothing.
  auto removed = decode<codec::MemberEvent>(watcher->read().value());
  EXPECT_EQ(removed.eventType, 2);
  // Nothing accepts connections at that address now, so the constructor throws.
  EXPECT_THROW(RawClient(cluster_->address(1)), std::runtime_error);

  cluster_->startMember(1);
  // The port survives the restart and the uuid does not, so only the uuid tells the new run of the
  // member from the old one.
  EXPECT_EQ(cluster_->port(1), port);
  EXPECT_NE(cluster_->uuid(1), before);
  auto added = decode<codec::MemberEvent>(watcher->read().value());
  EXPECT_EQ(added.eventType, 1);
  EXPECT_EQ(added.member.uuid, cluster_->uuid(1));
  auto again = connect(1, false);
  again->sendRequest(codec::ClientPingRequest());
  EXPECT_TRUE(again->read());
}

TEST_F(ClusterTest, MemberStoppedUnnoticedStaysListedUntilItsRemovalIsAnnounced) {
  startCluster(2, 8);
  auto watcher = listen(0);
  cluster_->stopMemberUnnoticed(1);
  EXPECT_THROW(RawClient(cluster_->address(1)), std::runtime_error);
  // The member refuses connections, yet the shared state still counts it in: it is listed and
  // keeps its half of the 8 partitions.
  EXPECT_EQ(cluster_->listedMembers(), (std::vector<int>{0, 1}));
  EXPECT_EQ(cluster_->partitionsOf(1).size(), 4u);

  // The removal is the first event the watcher gets: the crash itself announced nothing.
  cluster_->stopMember(1);
  auto removed = decode<codec::MemberEvent>(watcher->read().value());
  EXPECT_EQ(removed.eventType, 2);
  EXPECT_EQ(removed.member.address, cluster_->address(1));
  EXPECT_EQ(cluster_->listedMembers(), (std::vector<int>{0}));
}

TEST_F(ClusterTest, AddedMemberIsAnnouncedAndTakesPartitions) {
  startCluster(1, 8);
  auto watcher = listen(0);
  int added = cluster_->addMember();
  // Members are numbered from 0 and one is running, so the new one gets index 1.
  EXPECT_EQ(added, 1);
  auto e = decode<codec::MemberEvent>(watcher->read().value());
  EXPECT_EQ(e.eventType, 1);
  EXPECT_EQ(e.member.address, cluster_->address(1));
  // Two members now share the 8 partitions, 4 each.
  EXPECT_EQ(cluster_->partitionsOf(1).size(), 4u);

  // From here on a change is announced as the full member list instead of a single event, so the
  // third member shows up as a list of 3.
  cluster_->setMembershipUpdates(MembershipUpdates::kMemberList);
  cluster_->addMember();
  auto list = decode<codec::MemberListEvent>(watcher->read().value());
  EXPECT_EQ(list.members.size(), 3u);
}

TEST_F(ClusterTest, PausedMemberStopsAnsweringUntilResumed) {
  startCluster(1);
  auto c = connect(0, false);
  cluster_->pauseMember(0);
  // Sent once, during the pause. No second ping follows the resume, so the answer read at the end
  // belongs to this request.
  c->sendRequest(codec::ClientPingRequest());
  EXPECT_FALSE(c->read(kShortWait));
  cluster_->resumeMember(0);
  EXPECT_TRUE(c->read());
}

TEST_F(ClusterTest, AttributeChangesReachRegistrations) {
  startCluster(2);
  auto watcher = listen(0);
  cluster_->setMemberAttribute(1, "zone", "a");
  auto put = decode<codec::MemberAttributeChangeEvent>(watcher->read().value());
  EXPECT_EQ(put.uuid, cluster_->uuid(1));
  EXPECT_EQ(put.operationType, 1);
  EXPECT_EQ(*put.value, "a");
  cluster_->removeMemberAttribute(1, "zone");
  auto removed = decode<codec::MemberAttributeChangeEvent>(watcher->read().value());
  EXPECT_EQ(removed.operationType, 2);
  // A removal carries no value, unlike the put above.
  EXPECT_FALSE(removed.value);
  cluster_->setMemberAttribute(1, "rack", "r1");
  // Reads away the event for "rack", so that the next read returns the pushed list.
  watcher->read();
  cluster_->pushMemberList();
  auto list = decode<codec::MemberListEvent>(watcher->read().value());
  // Only "rack" is left, as "zone" was removed earlier. The assertion also guards the index 0 used
  // next.
  ASSERT_EQ(list.members[1].attributes.size(), 1u);
  EXPECT_EQ(list.members[1].attributes[0].second, "r1");
}

TEST_F(ClusterTest, ScriptedMembershipEventReachesEveryRegistration) {
  startCluster(2);
  auto first = listen(0);
  auto second = listen(1);
  codec::MemberAttributeChangeEvent e;
  e.uuid = cluster_->uuid(1);
  e.key = "k";
  // Differs from the 1 and 2 seen for setting and removing an attribute, which shows that the
  // scripted payload arrives unchanged.
  e.operationType = 3;
  PayloadWriter w;
  e.encode(w);
  // Only the payload is passed. The flags checked below show that it goes out as one whole event
  // frame.
  cluster_->broadcastMembershipEvent(codec::MemberAttributeChangeEvent::kType, w.bytes());
  for (RawClient* c : {first.get(), second.get()}) {
    Frame f = c->read().value();
    EXPECT_EQ(f.flags, kFlagWhole | kFlagEvent);
    EXPECT_EQ(decode<codec::MemberAttributeChangeEvent>(f).operationType, 3);
  }
}

TEST_F(ClusterTest, JournalComputesTheKeysPartitionAndItsOwner) {
  startCluster(3, 11);
  Bytes key = stringBlob("some key");
  int32_t partition = cluster_->partitionIdOf(key);
  int owner = cluster_->partitionOwner(partition);
  // With three members, the next index modulo 3 is sure to be a different one: owner 2 gives other
  // 0.
  int other = (owner + 1) % 3;
  for (int member : {owner, other}) {
    auto c = connect(member, false);
    codec::MapGetRequest get;
    get.name = "m";
    get.key = key;
    Frame f = Frame::of(get, 0);
    // The owner gets a request that names the key's partition; the other member gets one with -1,
    // as from a client that does not route by key.
    f.partitionId = member == owner ? partition : -1;
    c->send(f);
    // Reading the reply before the next request is sent fixes the journal's order: gets[0] is the
    // owner's request and gets[1] the other's.
    ASSERT_TRUE(c->read());
  }
  std::vector<JournalEntry> gets = cluster_->journal().ofType(codec::MapGetRequest::kType);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].computedPartitionId, partition);
  EXPECT_EQ(gets[0].framePartitionId, partition);
  EXPECT_TRUE(gets[0].reachedOwner());
  EXPECT_EQ(gets[1].framePartitionId, -1);
  EXPECT_FALSE(gets[1].reachedOwner());
  // Each of the two connections in the loop sent an authentication, type 0x0002, so two matching
  // entries are expected.
  EXPECT_TRUE(
      cluster_->journal().waitFor([](const JournalEntry& e) { return e.type == 0x0002; }, 2, kShortWait));
  EXPECT_FALSE(gets[0].clientUuid.empty());

  cluster_->movePartition(partition, other);
  EXPECT_EQ(cluster_->partitionOwner(partition), other);
}

TEST_F(ClusterTest, ObjectsRoutedByNameUseTheNamesPartition) {
  startCluster(1, 271);
  auto c = connect(0, false);
  // A set request (service 0x06) whose only field is the name.
  PayloadWriter w;
  write(w, std::string("s"));
  c->send(Frame::make(0x0601, 0, w.take()));
  // What the reply says does not matter; waiting for it lets the member handle the request before
  // the journal is read.
  c->read();
  std::vector<JournalEntry> e = cluster_->journal().ofType(0x0601);
  ASSERT_EQ(e.size(), 1u);
  // The partition is compared only when a codec is registered for this type.
  if (codec::findCodec(0x0601) != nullptr) {
    // The name's partition is that of the name serialized as a string, not of its bare characters.
    EXPECT_EQ(e[0].computedPartitionId, cluster_->partitionIdOf(stringBlob("s")));
  }
}

TEST_F(ClusterTest, ConnectionControls) {
  startCluster(1);
  auto a = connect(0);
  auto b = connect(0, false, std::string("client-b"));
  std::vector<ConnectionInfo> all = cluster_->connections();
  ASSERT_EQ(all.size(), 2u);
  // The two connections are told apart by the owner flag, so their order in the list does not
  // matter.
  int idA = all[0].ownerConnection ? all[0].id : all[1].id;
  int idB = all[0].ownerConnection ? all[1].id : all[0].id;
  Frame raw = Frame::make(204, 99, {1, 2});
  raw.flags = kFlagWhole | kFlagEvent;
  EXPECT_TRUE(cluster_->sendToConnection(idB, raw));
  EXPECT_EQ(b->read().value().type, 204);
  // The ping stays unread while reading is off and is answered once reading is on again, without
  // being sent a second time.
  cluster_->setReading(idB, false);
  b->sendRequest(codec::ClientPingRequest());
  EXPECT_FALSE(b->read(kShortWait));
  cluster_->setReading(idB, true);
  EXPECT_TRUE(b->read());
  cluster_->closeConnection(idA);
  EXPECT_TRUE(a->waitClosed());
  cluster_->resetConnection(idB);
  // waitClosed counts an orderly close and a reset alike as the end of the stream, so it serves
  // for both controls.
  EXPECT_TRUE(b->waitClosed());
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
