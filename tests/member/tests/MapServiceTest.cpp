// The first map engine, driven by request frames.
#include <gtest/gtest.h>

#include "member/service/MapStore.h"
#include "member/tests/MemberFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Sends map requests for a map named "m" to a single member and checks both the replies and the
// state they leave behind. The fixture's call sends one request and reads the next frame on that
// connection as its reply, so a request that is expected to wait must go over a connection of its
// own. Locks belong to a thread id carried in the request, which lets one client play several
// owners. The tests about locks therefore use extra connections for the waiting side and the first
// connection to release the key.
class MapServiceTest : public MemberFixture {
 protected:
  void SetUp() override {
    startCluster();
    client_ = connect(0, false);
  }

  Frame call(const Frame& request, RawClient* c = nullptr) {
    RawClient* via = c != nullptr ? c : client_.get();
    via->send(request);
    std::optional<Frame> reply = via->read();
    // This check does not stop the test; an empty frame is returned instead, so the caller goes on
    // and may fail again when decoding it.
    EXPECT_TRUE(reply);
    return reply ? *reply : Frame();
  }
  template <typename Request>
  Frame call(const Request& r, RawClient* c = nullptr) {
    return call(Frame::of(r, 0), c);
  }
  std::optional<Bytes> data(const Frame& f) { return decode<codec::NullableDataResponse>(f).response; }
  bool boolean(const Frame& f) { return decode<codec::BoolResponse>(f).response; }

  codec::MapPutRequest put(const Bytes& key, const Bytes& value) {
    codec::MapPutRequest r;
    r.name = "m";
    r.key = key;
    r.value = value;
    r.threadId = 1;
    return r;
  }
  // Fits only requests that have a thread id. Others, such as the query for a locked key, are
  // filled in by hand.
  template <typename Request>
  Request keyed(const Bytes& key, int64_t thread = 1) {
    Request r;
    r.name = "m";
    r.key = key;
    r.threadId = thread;
    return r;
  }

  std::unique_ptr<RawClient> client_;
  const Bytes k1 = intBlob(1);
  const Bytes v1 = stringBlob("one");
  const Bytes v2 = stringBlob("two");
};

TEST_F(MapServiceTest, KeyOperationsFollowMapSemantics) {
  EXPECT_FALSE(data(call(put(k1, v1))));
  EXPECT_EQ(*data(call(put(k1, v2))), v1);
  EXPECT_EQ(*data(call(keyed<codec::MapGetRequest>(k1))), v2);
  EXPECT_TRUE(boolean(call(keyed<codec::MapContainsKeyRequest>(k1))));

  codec::MapPutIfAbsentRequest pia;
  pia.name = "m";
  pia.key = k1;
  pia.value = v1;
  // The key is present, so nothing is stored and the current value v2 comes back.
  EXPECT_EQ(*data(call(pia)), v2);

  codec::MapReplaceIfSameRequest ris;
  ris.name = "m";
  ris.key = k1;
  ris.testValue = v1;
  ris.value = v1;
  // The stored value is v2, so a test value of v1 must fail and leave it alone. With v2 as the
  // test value the swap to v1 succeeds, which the next replace confirms by returning v1.
  EXPECT_FALSE(boolean(call(ris)));
  ris.testValue = v2;
  EXPECT_TRUE(boolean(call(ris)));

  codec::MapReplaceRequest rep;
  rep.name = "m";
  rep.key = k1;
  rep.value = v2;
  EXPECT_EQ(*data(call(rep)), v1);

  codec::MapRemoveIfSameRequest rif;
  rif.name = "m";
  rif.key = k1;
  rif.value = v1;
  // A remove with the wrong value, v1 instead of v2, must keep the entry, or the plain remove
  // below would have nothing to return.
  EXPECT_FALSE(boolean(call(rif)));
  EXPECT_EQ(*data(call(keyed<codec::MapRemoveRequest>(k1))), v2);
  EXPECT_FALSE(data(call(keyed<codec::MapGetRequest>(k1))));

  codec::MapSetRequest set;
  set.name = "m";
  set.key = k1;
  set.value = v1;
  EXPECT_EQ(call(set).type, 100);
  Frame view = call(keyed<codec::MapGetEntryViewRequest>(k1));
  ASSERT_EQ(view.type, 111);
  // The reply is read by hand here. The view is optional in the payload, so its presence is
  // checked before its value.
  PayloadReader in(view.payload.data(), view.payload.size());
  std::optional<EntryView> ev;
  read(in, ev, "view");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->value, v1);
  EXPECT_EQ(call(keyed<codec::MapDeleteRequest>(k1)).type, 100);
  EXPECT_FALSE(boolean(call(keyed<codec::MapContainsKeyRequest>(k1))));
  EXPECT_EQ(cluster_->maps().size("m"), 0u);
}

TEST_F(MapServiceTest, LockedKeyMakesOtherOwnersWait) {
  codec::MapLockRequest lock = keyed<codec::MapLockRequest>(k1, 7);
  lock.leaseTime = -1;
  EXPECT_EQ(call(lock).type, 100);
  codec::MapIsLockedRequest isLocked;
  isLocked.name = "m";
  isLocked.key = k1;
  EXPECT_TRUE(boolean(call(isLocked)));

  // Another thread's put waits; its try-put with a short time-out gives up.
  auto other = connect(0, false);
  codec::MapPutRequest p = put(k1, v1);
  p.threadId = 8;
  other->send(Frame::of(p, 0));
  // The put's reply is still owed on this connection, so the try-put goes through a third one;
  // otherwise the two replies could be confused.
  EXPECT_FALSE(other->read(kShortWait));
  codec::MapTryPutRequest tryPut;
  tryPut.name = "m";
  tryPut.key = k1;
  tryPut.value = v2;
  tryPut.threadId = 9;
  tryPut.timeout = 10;
  auto third = connect(0, false);
  EXPECT_FALSE(boolean(call(tryPut, third.get())));

  // Thread 8 does not hold the lock, and its put is still waiting. The refused unlock must not let
  // that put through; only the unlock by thread 7 does.
  ErrorInfo notOwner = decodeError(call(keyed<codec::MapUnlockRequest>(k1, 8)));
  EXPECT_EQ(notOwner.errorCode, 28);
  EXPECT_EQ(call(keyed<codec::MapUnlockRequest>(k1, 7)).type, 100);
  std::optional<Frame> released = other->read();
  ASSERT_TRUE(released);
  // The put finds no earlier value, which also shows that the try-put that gave up did not store
  // v2.
  EXPECT_FALSE(data(*released));
  EXPECT_EQ(*data(call(keyed<codec::MapGetRequest>(k1))), v1);

  codec::MapTryLockRequest tryLock = keyed<codec::MapTryLockRequest>(k1, 7);
  tryLock.lease = -1;
  tryLock.timeout = 0;
  EXPECT_TRUE(boolean(call(tryLock)));
  // Thread 7 holds the key and the time-out is 0, so thread 8 is refused at once. The forced
  // unlock then needs no thread id.
  tryLock.threadId = 8;
  EXPECT_FALSE(boolean(call(tryLock)));
  codec::MapForceUnlockRequest force;
  force.name = "m";
  force.key = k1;
  EXPECT_EQ(call(force).type, 100);
  EXPECT_FALSE(boolean(call(isLocked)));
}

// There is no unlock here: thread 8 gets the key only because the lease of 20 runs out well within
// its time-out of 5000.
TEST_F(MapServiceTest, LeaseEndsTheLock) {
  codec::MapLockRequest lock = keyed<codec::MapLockRequest>(k1, 7);
  lock.leaseTime = 20;
  call(lock);
  codec::MapTryLockRequest tryLock = keyed<codec::MapTryLockRequest>(k1, 8);
  tryLock.lease = -1;
  tryLock.timeout = 5000;
  EXPECT_TRUE(boolean(call(tryLock)));
}

TEST_F(MapServiceTest, DestroyProxyDropsTheMap) {
  call(put(k1, v1));
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "m";
  destroy.serviceName = "kv:impl:mapService";
  EXPECT_EQ(call(destroy).type, 100);
  // The map can still be asked for after the destroy; it just answers as an empty one.
  EXPECT_FALSE(data(call(keyed<codec::MapGetRequest>(k1))));
}

TEST_F(MapServiceTest, DistributedObjectsListTheMapsWithEntries) {
  // The put is what makes the map appear in the list, since this is the only object the test
  // creates.
  call(put(k1, v1));
  Frame f = call(codec::ClientGetDistributedObjectsRequest());
  ASSERT_EQ(f.type, 110);
  PayloadReader in(f.payload.data(), f.payload.size());
  std::vector<DistributedObjectInfo> objects;
  read(in, objects, "objects");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].serviceName, "kv:impl:mapService");
  EXPECT_EQ(objects[0].name, "m");
}

TEST_F(MapServiceTest, MalformedRequestIsReportedAndAnsweredWithAnError) {
  // The name "m" is complete, but the key announces 50 bytes and none follow. The client gets an
  // error reply, and the member records two errors for this one frame.
  Frame bad = Frame::make(codec::MapGetRequest::kType, 0, {1, 0, 0, 0, 'm', 50, 0, 0, 0});
  EXPECT_EQ(call(bad).type, ErrorInfo::kType);
  EXPECT_EQ(cluster_->diagnostics().takeErrors().size(), 2u);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
