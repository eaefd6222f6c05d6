// The multimap engine: distinct values per key, per-key locks with owners, waits, leases and forced unlock,
// and entry events, driven by request frames.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "member/service/MapEventRegistry.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Drives the multimap with request frames sent over client connections to a running member and
// checks the replies. The helpers build requests that target the multimap "mm", and the tests send
// them on the default connection or on a second one where ownership or waiting matters. A request
// expected to wait goes out with sendRequest, and its reply is read later and matched by
// correlation id, while a request answered at once goes through call or a wrapper such as boolean.
// The steps of a test build on the state that earlier steps left, so their order matters.
constexpr int64_t kTryLockLease = 2147483647;

class MultiMapServiceTest : public ServiceFixture {
 protected:
  // Instantiates only for requests that have both a key and a threadId field. isLockedOf and
  // forceUnlockOf start from named instead, since they set no thread id.
  template <typename Request>
  static Request keyed(const std::string& key, int64_t thread = 1) {
    Request r = named<Request>("mm");
    r.key = stringBlob(key);
    r.threadId = thread;
    return r;
  }
  codec::MultiMapPutRequest putOf(const std::string& key, const std::string& value, int64_t thread = 1) {
    codec::MultiMapPutRequest r = keyed<codec::MultiMapPutRequest>(key, thread);
    r.value = stringBlob(value);
    return r;
  }
  codec::MultiMapRemoveEntryRequest removeEntryOf(const std::string& key, const std::string& value) {
    codec::MultiMapRemoveEntryRequest r = keyed<codec::MultiMapRemoveEntryRequest>(key);
    r.value = stringBlob(value);
    return r;
  }
  // The default lease of -1 stands for a lock without a lease, which is held until it is unlocked.
  codec::MultiMapLockRequest lockOf(const std::string& key, int64_t thread, int64_t lease = -1) {
    codec::MultiMapLockRequest r = keyed<codec::MultiMapLockRequest>(key, thread);
    r.lease = lease;
    return r;
  }
  // The lease is fixed, so the time-out is what the tests vary: zero or less answers at once, and
  // a positive value lets the request wait for the key.
  codec::MultiMapTryLockRequest tryLockOf(const std::string& key, int64_t thread, int64_t timeout) {
    codec::MultiMapTryLockRequest r = keyed<codec::MultiMapTryLockRequest>(key, thread);
    r.lease = kTryLockLease;
    r.timeout = timeout;
    return r;
  }
  codec::MultiMapIsLockedRequest isLockedOf(const std::string& key) {
    codec::MultiMapIsLockedRequest r = named<codec::MultiMapIsLockedRequest>("mm");
    r.key = stringBlob(key);
    return r;
  }
  codec::MultiMapForceUnlockRequest forceUnlockOf(const std::string& key) {
    codec::MultiMapForceUnlockRequest r = named<codec::MultiMapForceUnlockRequest>("mm");
    r.key = stringBlob(key);
    return r;
  }
  std::vector<Bytes> list(const Frame& f) { return decode<codec::DataListResponse>(f).response; }
  // Keeps the order of the texts, so a comparison with a reply also checks the order of the
  // values.
  static std::vector<Bytes> blobs(const std::vector<std::string>& texts) {
    std::vector<Bytes> out;
    for (const std::string& t : texts) out.push_back(stringBlob(t));
    return out;
  }
  // The next event on `c`, decoded.
  codec::EntryEvent nextEvent(RawClient& c, int64_t correlationId) {
    std::optional<Frame> f = c.read();
    EXPECT_TRUE(f) << "no event came";
    // EXPECT_TRUE records the failure but does not return, and ASSERT_TRUE cannot be used in a
    // function that returns a value. The early return keeps the lines below from dereferencing an
    // empty optional.
    if (!f) return codec::EntryEvent();
    // An event carries the correlation id of the request that registered the listener, which is
    // how two listeners on one connection are told apart.
    EXPECT_EQ(f->flags, kFlagWhole | kFlagEvent);
    EXPECT_EQ(f->correlationId, correlationId);
    return decode<codec::EntryEvent>(*f);
  }
};

TEST_F(MultiMapServiceTest, KeysHoldDistinctValuesInInsertionOrder) {
  EXPECT_TRUE(boolean(putOf("a", "1")));
  EXPECT_TRUE(boolean(putOf("a", "2")));
  EXPECT_FALSE(boolean(putOf("a", "1"))) << "a value is kept once per key";
  EXPECT_TRUE(boolean(putOf("b", "1")));

  EXPECT_EQ(list(call(keyed<codec::MultiMapGetRequest>("a"))), blobs({"1", "2"}));
  EXPECT_TRUE(list(call(keyed<codec::MultiMapGetRequest>("c"))).empty());
  EXPECT_EQ(integer(keyed<codec::MultiMapValueCountRequest>("a")), 2);
  EXPECT_EQ(integer(keyed<codec::MultiMapValueCountRequest>("c")), 0);
  // Size counts entries, not keys: two values under "a" and one under "b" make 3.
  EXPECT_EQ(integer(named<codec::MultiMapSizeRequest>("mm")), 3);
  EXPECT_EQ(integer(named<codec::MultiMapSizeRequest>("other")), 0);
  EXPECT_TRUE(boolean(keyed<codec::MultiMapContainsKeyRequest>("b")));
  EXPECT_FALSE(boolean(keyed<codec::MultiMapContainsKeyRequest>("c")));
  codec::MultiMapContainsValueRequest hasValue = named<codec::MultiMapContainsValueRequest>("mm");
  hasValue.value = stringBlob("2");
  EXPECT_TRUE(boolean(hasValue));
  hasValue.value = stringBlob("3");
  EXPECT_FALSE(boolean(hasValue));
  codec::MultiMapContainsEntryRequest hasEntry = keyed<codec::MultiMapContainsEntryRequest>("b");
  hasEntry.value = stringBlob("1");
  EXPECT_TRUE(boolean(hasEntry));
  hasEntry.value = stringBlob("2");
  EXPECT_FALSE(boolean(hasEntry));

  EXPECT_EQ(list(call(named<codec::MultiMapKeySetRequest>("mm"))), blobs({"a", "b"}));
  // Values are distinct within a key but not across keys, so "1" shows up twice, once from "a" and
  // once from "b".
  EXPECT_EQ(list(call(named<codec::MultiMapValuesRequest>("mm"))), blobs({"1", "2", "1"}));
  std::vector<std::pair<Bytes, Bytes>> entries =
      decode<codec::EntryListResponse>(call(named<codec::MultiMapEntrySetRequest>("mm"))).response;
  std::vector<std::pair<Bytes, Bytes>> expected = {{stringBlob("a"), stringBlob("1")},
                                                   {stringBlob("a"), stringBlob("2")},
                                                   {stringBlob("b"), stringBlob("1")}};
  EXPECT_EQ(entries, expected);

  // Leaves "a" with just "2". The repeated removal finds nothing and reports false, and the
  // removal of the whole key then returns what is left.
  EXPECT_TRUE(boolean(removeEntryOf("a", "1")));
  EXPECT_FALSE(boolean(removeEntryOf("a", "1")));
  EXPECT_EQ(list(call(keyed<codec::MultiMapRemoveRequest>("a"))), blobs({"2"}));
  EXPECT_TRUE(list(call(keyed<codec::MultiMapRemoveRequest>("a"))).empty());
  EXPECT_FALSE(boolean(keyed<codec::MultiMapContainsKeyRequest>("a")));
  // "b" still holds its value here, so the clear has an entry to drop.
  EXPECT_EQ(call(named<codec::MultiMapClearRequest>("mm")).type, codec::VoidResponse::kType);
  EXPECT_EQ(integer(named<codec::MultiMapSizeRequest>("mm")), 0);
}

TEST_F(MultiMapServiceTest, LocksBelongToClientAndThreadAndCountReentries) {
  EXPECT_FALSE(boolean(isLockedOf("k")));
  EXPECT_EQ(call(lockOf("k", 1)).type, codec::VoidResponse::kType);
  // Raises the hold count of client and thread 1 from one to two, which is why two unlocks are
  // needed below.
  EXPECT_TRUE(boolean(tryLockOf("k", 1, 0))) << "re-entry";
  EXPECT_TRUE(boolean(isLockedOf("k")));
  EXPECT_FALSE(boolean(isLockedOf("other")));
  EXPECT_FALSE(boolean(tryLockOf("k", 2, 0)));
  EXPECT_FALSE(boolean(tryLockOf("k", 2, -5))) << "a negative time-out does not wait";
  EXPECT_FALSE(boolean(tryLockOf("k", 2, 50)));
  auto other = connect(0, true);  // another client, the same thread id
  // The thread id equals the holder's, so the refusal comes from the client being a different one.
  EXPECT_FALSE(boolean(tryLockOf("k", 1, 0), other.get()));
  // A refused unlock must leave the hold count alone. If either of these two lowered it, the key
  // would already be free after the first real unlock below.
  EXPECT_EQ(errorCode(keyed<codec::MultiMapUnlockRequest>("k", 1), other.get()), 28);
  EXPECT_EQ(errorCode(keyed<codec::MultiMapUnlockRequest>("k", 2)), 28);
  EXPECT_TRUE(boolean(putOf("k", "v", 1))) << "the owner changes its key at once";

  call(keyed<codec::MultiMapUnlockRequest>("k", 1));
  EXPECT_TRUE(boolean(isLockedOf("k"))) << "locked twice, unlocked once";
  call(keyed<codec::MultiMapUnlockRequest>("k", 1));
  EXPECT_FALSE(boolean(isLockedOf("k")));
  // Unlocking a free key gives the same error as unlocking someone else's, whereas a forced unlock
  // of a free key succeeds quietly.
  EXPECT_EQ(errorCode(keyed<codec::MultiMapUnlockRequest>("k", 1)), 28);

  call(lockOf("k", 1));
  // Sent by a client that does not hold the key, since a forced unlock ignores ownership.
  EXPECT_EQ(call(forceUnlockOf("k"), other.get()).type, codec::VoidResponse::kType);
  EXPECT_FALSE(boolean(isLockedOf("k")));
  EXPECT_EQ(call(forceUnlockOf("k")).type, codec::VoidResponse::kType) << "of a free key: nothing happens";
}

TEST_F(MultiMapServiceTest, ChangesAndLocksOfOtherOwnersWaitForTheUnlock) {
  call(lockOf("k", 1));
  auto waiter = connect(0, false);
  // Both requests are sent without reading a reply, and both must wait because thread 1 of another
  // connection holds the key. They are queued in this order, so after the unlock the put is
  // answered first and the lock second.
  const int64_t parkedPut = waiter->sendRequest(putOf("k", "v", 2));
  const int64_t parkedLock = waiter->sendRequest(lockOf("k", 2));
  // Reads of the key and other keys go on meanwhile, on the waiting connection too.
  EXPECT_TRUE(list(call(keyed<codec::MultiMapGetRequest>("k", 2), waiter.get())).empty());
  // An answer here shows that the two waiting requests hold up neither their connection nor other
  // keys.
  EXPECT_TRUE(boolean(putOf("free", "v", 2), waiter.get()));
  // Silence for the whole short wait shows that both requests are still parked. Without this
  // check, replies that came too early would go unnoticed.
  EXPECT_FALSE(waiter->read(kShortWait));

  call(keyed<codec::MultiMapUnlockRequest>("k", 1));
  std::optional<Frame> put = waiter->read();
  // Stops the test if no reply came, because the next line dereferences the optional.
  ASSERT_TRUE(put);
  EXPECT_EQ(put->correlationId, parkedPut);
  EXPECT_TRUE(decode<codec::BoolResponse>(*put).response);
  std::optional<Frame> locked = waiter->read();
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->correlationId, parkedLock);
  EXPECT_EQ(locked->type, codec::VoidResponse::kType);

  // Now thread 2 holds the key: thread 1's removal waits, and a try with a time-out is let through too.
  const int64_t parkedRemove = client_->sendRequest(keyed<codec::MultiMapRemoveRequest>("k", 1));
  // With a time-out of 30000 this try parks behind the removal instead of failing at once.
  const int64_t parkedTry = client_->sendRequest(tryLockOf("k", 1, 30000));
  EXPECT_FALSE(client_->read(kShortWait));
  call(forceUnlockOf("k"), waiter.get());
  std::optional<Frame> removed = client_->read();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->correlationId, parkedRemove);
  // The removal returns the value stored by the put that had been parked earlier.
  EXPECT_EQ(list(*removed), blobs({"v"}));
  std::optional<Frame> tried = client_->read();
  ASSERT_TRUE(tried);
  EXPECT_EQ(tried->correlationId, parkedTry);
  // The removal has just emptied the key, and the lock is still granted, so a key needs no values
  // to be locked.
  EXPECT_TRUE(decode<codec::BoolResponse>(*tried).response);
}

TEST_F(MultiMapServiceTest, LeaseEndsTheHoldUnlessAReentryReplacedIt) {
  call(lockOf("k", 1, 30));
  auto other = connect(0, false);
  // Nobody unlocks the key here. The try can succeed only because the lease of 30 runs out well
  // within its time-out of 30000.
  EXPECT_TRUE(boolean(tryLockOf("k", 2, 30000), other.get())) << "the lease ends and lets the waiter in";
  // Ends the hold that thread 2 has just won. Otherwise the next lock would have to wait for it.
  call(forceUnlockOf("k"));

  call(lockOf("k", 1, 30));
  call(lockOf("k", 1));  // re-entry without a lease: the earlier lease no longer ends the hold
  // Gives the first lease of 30 ample time to run out, so a key that is still locked shows that
  // the re-entry replaced it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(boolean(isLockedOf("k")));
}

TEST_F(MultiMapServiceTest, WaiterWhoseConnectionClosedIsDropped) {
  call(lockOf("k", 1));
  auto waiter = connect(0, false);
  waiter->sendRequest(putOf("k", "lost", 2));
  // Makes sure the put is parked, not answered, before its connection goes away.
  EXPECT_FALSE(waiter->read(kShortWait));
  waiter->close();
  // Waits up to about one second until only the default connection is left. An unlock sent before
  // the member noticed the close could still let the parked put run.
  for (int i = 0; i < 100 && cluster_->connections().size() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  call(keyed<codec::MultiMapUnlockRequest>("k", 1));
  // The missing key shows that the put was dropped and not carried out after the unlock.
  EXPECT_FALSE(boolean(keyed<codec::MultiMapContainsKeyRequest>("k")));
}

TEST_F(MultiMapServiceTest, ListenersGetEntryEventsOfTheirKeysWithValuesOnlyWhenAsked) {
  auto listener = connect(0, false);
  codec::MultiMapAddEntryListenerRequest all = named<codec::MultiMapAddEntryListenerRequest>("mm");
  all.includeValue = true;
  listener->sendRequest(all);
  // Events are matched by this correlation id, while the string in the reply is the id needed to
  // remove the registration.
  const int64_t allId = listener->lastCorrelationId();
  std::optional<Frame> allReply = listener->read();
  ASSERT_TRUE(allReply);
  const std::string allRegistration = decode<codec::StringResponse>(*allReply).response;
  codec::MultiMapAddEntryListenerToKeyRequest one = named<codec::MultiMapAddEntryListenerToKeyRequest>("mm");
  one.key = stringBlob("b");
  one.includeValue = false;
  const int64_t oneId = listener->sendRequest(one);
  // Takes the reply off the connection, so that the reads below see events alone, and makes sure
  // the second listener is in place before the first change.
  ASSERT_TRUE(listener->read());

  call(putOf("a", "1"));
  call(putOf("a", "1"));  // no change, no event
  call(putOf("b", "2"));
  call(removeEntryOf("a", "1"));
  call(keyed<codec::MultiMapRemoveRequest>("b"));
  call(putOf("c", "3"));
  // "a" and "b" are empty by now, so the clear affects one entry, the "3" under "c".
  call(named<codec::MultiMapClearRequest>("mm"));

  // An empty optional means that the event must not carry that field. registration holds the
  // correlation id of the listener, not its registration string.
  struct Expected {
    int64_t registration;
    int32_t type;
    std::optional<Bytes> key;
    std::optional<Bytes> value;
    std::optional<Bytes> oldValue;
    int32_t affected;
  };
  // A change to "b" produces two events, first for the listener of all keys and then for the one
  // of "b", which gets no values. A removal carries its value in oldValue. The clear has no key
  // and reaches both listeners.
  const std::vector<Expected> expected = {
      {allId, kEntryAdded, stringBlob("a"), stringBlob("1"), std::nullopt, 0},
      {allId, kEntryAdded, stringBlob("b"), stringBlob("2"), std::nullopt, 0},
      {oneId, kEntryAdded, stringBlob("b"), std::nullopt, std::nullopt, 0},
      {allId, kEntryRemoved, stringBlob("a"), std::nullopt, stringBlob("1"), 0},
      {allId, kEntryRemoved, stringBlob("b"), std::nullopt, stringBlob("2"), 0},
      {oneId, kEntryRemoved, stringBlob("b"), std::nullopt, std::nullopt, 0},
      {allId, kEntryAdded, stringBlob("c"), stringBlob("3"), std::nullopt, 0},
      {allId, kMapCleared, std::nullopt, std::nullopt, std::nullopt, 1},
      {oneId, kMapCleared, std::nullopt, std::nullopt, std::nullopt, 1},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    // Adds the index to any failure, since the checks are the same for each expected event.
    SCOPED_TRACE(i);
    codec::EntryEvent e = nextEvent(*listener, expected[i].registration);
    EXPECT_EQ(e.eventType, expected[i].type);
    EXPECT_EQ(e.key, expected[i].key);
    EXPECT_EQ(e.value, expected[i].value);
    EXPECT_EQ(e.oldValue, expected[i].oldValue);
    EXPECT_FALSE(e.mergingValue);
    EXPECT_EQ(e.numberOfAffectedEntries, expected[i].affected);
    EXPECT_EQ(e.uuid, cluster_->uuid(0));
  }

  codec::MultiMapRemoveEntryListenerRequest remove = named<codec::MultiMapRemoveEntryListenerRequest>("mm");
  remove.registrationId = allRegistration;
  EXPECT_TRUE(boolean(remove));
  EXPECT_FALSE(boolean(remove));
  // The listener for "b" is still registered but does not match "d", so no event is due from
  // either registration.
  call(putOf("d", "4"));
  EXPECT_FALSE(listener->read(kShortWait)) << "a removed registration gets nothing";
}

TEST_F(MultiMapServiceTest, DestroyingTheProxyDropsItsValues) {
  call(putOf("a", "1"));
  codec::ClientDestroyProxyRequest destroy;
  destroy.name = "mm";
  destroy.serviceName = "kv:impl:multiMapService";
  // After the destroy the same name can be used again and reads as an empty multimap.
  EXPECT_EQ(call(destroy).type, codec::VoidResponse::kType);
  EXPECT_EQ(integer(named<codec::MultiMapSizeRequest>("mm")), 0);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
