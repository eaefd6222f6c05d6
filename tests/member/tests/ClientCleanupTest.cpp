// Destroying objects of every service, and what a client that is gone leaves behind: its locks are
// released, its parked requests dropped and its open transactions rolled back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "member/service/TransactionStore.h"
#include "member/tests/ServiceFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {
namespace {

// Checks what the member lets go when an object is destroyed and when a client disappears. One
// client takes locks or opens a transaction, others compete or wait, and then the object is
// destroyed or connections are closed. Client uuids tie connections together, because cleanup
// depends on the whole client and not on a single connection. The member notices a closed socket
// some time later, so the tests poll its connection list before they judge what was kept or
// released.
constexpr int32_t kObjectDestroyed = 15;

class ClientCleanupTest : public ServiceFixture {
 protected:
  // A client of its own (owner connection); `uuid` receives its client uuid.
  std::unique_ptr<RawClient> connectAs(std::string* uuid) {
    std::unique_ptr<RawClient> c(new RawClient(cluster_->address(0)));
    ClusterOptions d = ClusterOptions::defaults();
    codec::AuthenticationResponse r =
        decode<codec::AuthenticationResponse>(c->authenticate(d.groupName, d.groupPassword, true));
    EXPECT_EQ(r.status, 0);
    // Without a uuid in the reply the caller's string stays as it was.
    if (uuid != nullptr && r.uuid) *uuid = *r.uuid;
    return c;
  }
  // An ordinary connection of the client `uuid`, whose correlation ids go on past those it used.
  std::unique_ptr<RawClient> connectAgain(const std::string& uuid) {
    std::unique_ptr<RawClient> c(new RawClient(cluster_->address(0)));
    ClusterOptions d = ClusterOptions::defaults();
    c->sendPreamble();
    codec::ClientAuthenticationRequest again;
    again.username = d.groupName;
    again.password = d.groupPassword;
    again.uuid = uuid;
    // The owner connection made by connectAs is on member 0, so that member's uuid is the one to
    // name here.
    again.ownerUuid = cluster_->uuid(0);
    again.clientType = "CPP";
    again.serializationVersion = 1;
    // A new RawClient counts from 1, so this request is given 1000 by hand to stay clear of the
    // ids the owner connection has used.
    c->send(Frame::of(again, 0), 1000);
    std::optional<Frame> reply = c->read();
    EXPECT_TRUE(reply);
    // EXPECT_TRUE does not leave the method, and ASSERT_TRUE cannot be used where a value is
    // returned, so the empty reply is guarded here.
    if (reply) {
      EXPECT_EQ(decode<codec::AuthenticationResponse>(*reply).status, 0);
    }
    return c;
  }

  void destroy(const std::string& service, const std::string& name) {
    codec::ClientDestroyProxyRequest r;
    r.name = name;
    r.serviceName = service;
    EXPECT_EQ(call(r).type, codec::VoidResponse::kType);
  }

  codec::LockLockRequest lockOf(const std::string& name, int64_t thread) {
    codec::LockLockRequest r = named<codec::LockLockRequest>(name);
    r.threadId = thread;
    r.leaseTime = -1;
    return r;
  }
  codec::MapTryLockRequest mapTryLock(int64_t thread) {
    codec::MapTryLockRequest r = named<codec::MapTryLockRequest>("m");
    r.key = stringBlob("k");
    r.threadId = thread;
    r.lease = -1;
    // With no time to wait the request is answered at once, true or false, which makes it usable
    // as a probe. A probe that succeeds also takes the lock for `thread`.
    r.timeout = 0;
    return r;
  }
  codec::MultiMapTryLockRequest multiMapTryLock(int64_t thread) {
    codec::MultiMapTryLockRequest r = named<codec::MultiMapTryLockRequest>("mm");
    r.key = stringBlob("k");
    r.threadId = thread;
    r.lease = -1;
    r.timeout = 0;
    return r;
  }
  std::string createTransaction(RawClient* c, int64_t thread) {
    codec::TransactionCreateRequest r;
    // Long against the five seconds or so that eventuallyTrue polls, so expiry is not what ends
    // the transaction in a test.
    r.timeout = 60000;
    r.durability = 1;
    r.transactionType = 1;
    r.threadId = thread;
    return decode<codec::StringResponse>(call(r, c)).response;
  }
  // Polls until the condition holds; false after a bounded wait.
  bool eventuallyTrue(const std::function<bool()>& condition) {
    // 250 rounds with 20 ms of sleep each give about five seconds, plus the time the condition
    // itself takes. The condition runs on the test's thread and may send requests, so it must bear
    // being repeated.
    for (int i = 0; i < 250; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Each row makes an object, destroys it through its service name and reads it back as new.
TEST_F(ClientCleanupTest, DestroyDropsTheObjectOfEveryService) {
  // isNew must be false after make, or its being true after the destroy would prove nothing. The
  // atomic long, for one, is set to 5, while a new one reads 0.
  struct Row {
    const char* service;
    const char* name;
    std::function<void()> make;
    std::function<bool()> isNew;
  };
  const std::vector<Row> rows = {
      {"kv:impl:setService", "s",
       [&] {
         codec::SetAddRequest r = named<codec::SetAddRequest>("s");
         r.value = stringBlob("item");
         EXPECT_TRUE(boolean(r));
       },
       [&] { return integer(named<codec::SetSizeRequest>("s")) == 0; }},
      {"kv:impl:atomicLongService", "a",
       [&] {
         codec::AtomicLongSetRequest r = named<codec::AtomicLongSetRequest>("a");
         r.newValue = 5;
         call(r);
       },
       [&] { return longValue(named<codec::AtomicLongGetRequest>("a")) == 0; }},
      {"kv:impl:atomicLongService", "latch",
       [&] {
         // The latch is destroyed through the same service name as the atomic long above; only the
         // object name differs.
         codec::CountDownLatchTrySetCountRequest r = named<codec::CountDownLatchTrySetCountRequest>("latch");
         r.count = 3;
         EXPECT_TRUE(boolean(r));
       },
       [&] { return integer(named<codec::CountDownLatchGetCountRequest>("latch")) == 0; }},
      {"kv:impl:semaphoreService", "sem",
       [&] {
         codec::SemaphoreInitRequest r = named<codec::SemaphoreInitRequest>("sem");
         r.permits = 3;
         EXPECT_TRUE(boolean(r));
       },
       [&] { return integer(named<codec::SemaphoreAvailablePermitsRequest>("sem")) == 0; }},
      {"kv:impl:lockService", "l", [&] { call(lockOf("l", 1)); },
       [&] { return !boolean(named<codec::LockIsLockedRequest>("l")); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.service) + " " + row.name);
    row.make();
    // Stops the test when make had no visible effect, before the destroy could seem to work.
    ASSERT_FALSE(row.isNew());
    destroy(row.service, row.name);
    EXPECT_TRUE(row.isNew());
  }
}

// A lock request that cannot be granted stays unanswered. Destroying the lock has to answer it
// with an error under its own correlation id, or the waiting client would hang.
TEST_F(ClientCleanupTest, DestroyAnswersRequestsParkedOnTheObject) {
  call(lockOf("l", 1));
  auto waiter = connect(0, true);
  int64_t parked = waiter->sendRequest(lockOf("l", 2));
  // Silence shows that the request is parked, and the wait gives the member time to park it before
  // the destroy is sent.
  ASSERT_FALSE(waiter->read(kShortWait));
  destroy("kv:impl:lockService", "l");
  std::optional<Frame> answer = waiter->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->correlationId, parked);
  EXPECT_EQ(decodeError(*answer).errorCode, kObjectDestroyed);
}

// Cleanup is checked in two stages. Closing the owner connection must change nothing while a
// second connection of the client is open; closing that one too must free the lock, the map key
// and the multimap key and roll the transaction back.
TEST_F(ClientCleanupTest, GoneClientReleasesItsLocksAndRollsBackItsTransactions) {
  std::string lost;
  auto owner = connectAs(&lost);
  call(lockOf("l", 1), owner.get());
  EXPECT_TRUE(boolean(mapTryLock(1), owner.get()));
  EXPECT_TRUE(boolean(multiMapTryLock(1), owner.get()));
  const std::string txn = createTransaction(owner.get(), 1);
  // A second connection of the same client keeps it alive.
  auto second = connectAgain(lost);
  // Another client waits for the lock.
  auto waiter = connectAs(nullptr);
  int64_t parked = waiter->sendRequest(lockOf("l", 2));
  ASSERT_FALSE(waiter->read(kShortWait));

  owner->close();
  // Waits until the member has dropped the owner connection. Checked any earlier, the locks would
  // still be held simply because the close had not been noticed.
  ASSERT_TRUE(eventuallyTrue([&] {
    for (const ConnectionInfo& c : cluster_->connections()) {
      if (c.clientUuid == lost && c.ownerConnection) return false;
    }
    return true;
  }));
  // Thread 1 of the lost client still holds the key, so this attempt fails and takes nothing.
  EXPECT_FALSE(boolean(mapTryLock(2)));
  EXPECT_EQ(cluster_->transactions().find(txn)->state, TxnState::kActive);

  second->close();
  // The parked request is granted without being sent again; its correlation id links this answer
  // to it.
  std::optional<Frame> granted = waiter->read();
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->correlationId, parked);
  EXPECT_EQ(granted->type, codec::VoidResponse::kType);
  // The services let go one after the other, on the member's thread.
  EXPECT_TRUE(eventuallyTrue([&] { return boolean(mapTryLock(2)); }));
  EXPECT_TRUE(eventuallyTrue([&] { return boolean(multiMapTryLock(2)); }));
  // The lookup is dereferenced in each round, so the test relies on the transaction staying in the
  // store after its rollback.
  EXPECT_TRUE(
      eventuallyTrue([&] { return cluster_->transactions().find(txn)->state == TxnState::kRolledBack; }));
}

// If a parked request outlived its client, the next unlock would give the lock to a client that
// can no longer release it. Both the lock service and the map are checked for this.
TEST_F(ClientCleanupTest, ParkedRequestOfAGoneClientTakesNothing) {
  std::string holder;
  auto owner = connectAs(&holder);
  call(lockOf("l", 1), owner.get());
  EXPECT_TRUE(boolean(mapTryLock(1), owner.get()));
  // A client parks on both locks and goes.
  std::string lost;
  auto gone = connectAs(&lost);
  // Neither request is followed by a read of its own, since no answer is expected while `owner`
  // holds both locks.
  gone->sendRequest(lockOf("l", 2));
  codec::MapLockRequest mapLock = named<codec::MapLockRequest>("m");
  mapLock.key = stringBlob("k");
  mapLock.threadId = 2;
  mapLock.leaseTime = -1;
  gone->sendRequest(mapLock);
  // One read covers both requests: an answer to either would turn up here.
  ASSERT_FALSE(gone->read(kShortWait));
  gone->close();
  // The unlocks below must come after the member has dropped this client; otherwise a request
  // still parked could rightly be granted.
  ASSERT_TRUE(eventuallyTrue([&] {
    for (const ConnectionInfo& c : cluster_->connections()) {
      if (c.clientUuid == lost) return false;
    }
    return true;
  }));

  // Unlocking uses the connection and thread id 1 that took the lock.
  codec::LockUnlockRequest unlock = named<codec::LockUnlockRequest>("l");
  unlock.threadId = 1;
  call(unlock, owner.get());
  codec::MapUnlockRequest mapUnlock = named<codec::MapUnlockRequest>("m");
  mapUnlock.key = stringBlob("k");
  mapUnlock.threadId = 1;
  call(mapUnlock, owner.get());
  EXPECT_FALSE(boolean(named<codec::LockIsLockedRequest>("l")));
  // Thread 3 neither held the key nor waited for it, so its success shows that the key is free.
  EXPECT_TRUE(boolean(mapTryLock(3)));
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
