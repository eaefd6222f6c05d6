// Semaphores: init once, parked and timed acquisition, release, drain and reduce, driven by request frames.
#include <gtest/gtest.h>

#include "member/tests/ServiceFixture.h"

namespace korvane {
namespace testmember {
namespace {

// Exercises semaphores, count-down latches and atomic longs by sending request frames to one
// started member and checking the decoded answers. The three fixtures fill in requests for one
// fixed object name, so successive calls in a test act on the same server-side state. Where a
// request has to park, it goes out on a connection of its own, leaving client_ free to send the
// call that wakes it.
class SemaphoreServiceTest : public ServiceFixture {
 protected:
  template <typename Request>
  Request permits(int32_t n) {
    Request r = named<Request>("s");
    r.permits = n;
    return r;
  }
  // With timeout 0 the answer comes at once; a positive timeout lets the request park that long
  // before it answers false.
  codec::SemaphoreTryAcquireRequest tryAcquire(int32_t n, int64_t timeout) {
    codec::SemaphoreTryAcquireRequest r = permits<codec::SemaphoreTryAcquireRequest>(n);
    r.timeout = timeout;
    return r;
  }
  int32_t available() { return integer(named<codec::SemaphoreAvailablePermitsRequest>("s")); }
};

TEST_F(SemaphoreServiceTest, InitSetsThePermitsOnceAndCountsAreChecked) {
  // A semaphore nobody has initialised reads as 0 permits, and reading it does not use up the one
  // init that succeeds.
  EXPECT_EQ(available(), 0);
  EXPECT_TRUE(boolean(permits<codec::SemaphoreInitRequest>(3)));
  EXPECT_FALSE(boolean(permits<codec::SemaphoreInitRequest>(5)));
  EXPECT_EQ(available(), 3);
  EXPECT_EQ(errorCode(permits<codec::SemaphoreInitRequest>(-1)), 25);
  EXPECT_EQ(errorCode(permits<codec::SemaphoreAcquireRequest>(-1)), 25);
  EXPECT_EQ(errorCode(permits<codec::SemaphoreReleaseRequest>(-1)), 25);
  EXPECT_EQ(errorCode(tryAcquire(-1, 0)), 25);
  // The amount travels in reduction instead of permits, so the permits helper does not fit here.
  codec::SemaphoreReducePermitsRequest reduce = named<codec::SemaphoreReducePermitsRequest>("s");
  reduce.reduction = -1;
  EXPECT_EQ(errorCode(reduce), 25);
  reduce.reduction = 2;
  call(reduce);
  EXPECT_EQ(available(), 1);
  // Reducing 1 by 5 stops at 0 and leaves no debt of -4, which is why the release of 4 below
  // yields 4 permits to drain.
  reduce.reduction = 5;
  call(reduce);
  EXPECT_EQ(available(), 0);
  call(permits<codec::SemaphoreReleaseRequest>(4));
  EXPECT_EQ(integer(named<codec::SemaphoreDrainPermitsRequest>("s")), 4);
  EXPECT_EQ(available(), 0);
}

TEST_F(SemaphoreServiceTest, AcquireParksUntilReleaseAndTryAcquireTimesOut) {
  EXPECT_TRUE(boolean(permits<codec::SemaphoreInitRequest>(1)));
  EXPECT_TRUE(boolean(tryAcquire(1, 0)));
  EXPECT_FALSE(boolean(tryAcquire(1, 0)));
  EXPECT_FALSE(boolean(tryAcquire(1, 50)));

  // Both requests park on this one connection, so their answers can only be told apart by
  // correlation id.
  auto waiter = connect(0, false);
  int64_t big = waiter->sendRequest(permits<codec::SemaphoreAcquireRequest>(2));
  int64_t small = waiter->sendRequest(tryAcquire(1, 10000));
  EXPECT_FALSE(waiter->read(kShortWait));
  // One permit cannot serve the request for 2, and that parked request does not block the one
  // behind it. The single permit is used up by the smaller request, so 2 more are needed to free
  // the larger one.
  call(permits<codec::SemaphoreReleaseRequest>(1));
  // The later, smaller request fits first.
  std::optional<Frame> first = waiter->read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->correlationId, small);
  EXPECT_TRUE(decode<codec::BoolResponse>(*first).response);
  call(permits<codec::SemaphoreReleaseRequest>(2));
  std::optional<Frame> second = waiter->read();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->correlationId, big);
  // A plain acquire is answered without a value, while tryAcquire carries a bool.
  EXPECT_EQ(second->type, codec::VoidResponse::kType);
  EXPECT_EQ(available(), 0);
}

class CountDownLatchServiceTest : public ServiceFixture {
 protected:
  codec::CountDownLatchAwaitRequest await(int64_t timeout) {
    codec::CountDownLatchAwaitRequest r = named<codec::CountDownLatchAwaitRequest>("c");
    r.timeout = timeout;
    return r;
  }
  bool trySetCount(int32_t n) {
    codec::CountDownLatchTrySetCountRequest r = named<codec::CountDownLatchTrySetCountRequest>("c");
    r.count = n;
    return boolean(r);
  }
  int32_t count() { return integer(named<codec::CountDownLatchGetCountRequest>("c")); }
};

TEST_F(CountDownLatchServiceTest, CountIsSetOnlyAtZeroAndNeverGoesBelow) {
  // A latch that was never set counts as 0, so await succeeds without waiting.
  EXPECT_TRUE(boolean(await(0)));
  EXPECT_TRUE(trySetCount(2));
  // The count cannot be replaced while it is above 0; the refused 5 leaves the 2 in place.
  EXPECT_FALSE(trySetCount(5));
  EXPECT_EQ(count(), 2);
  codec::CountDownLatchTrySetCountRequest negative = named<codec::CountDownLatchTrySetCountRequest>("c");
  negative.count = -1;
  EXPECT_EQ(errorCode(negative), 25);
  EXPECT_FALSE(boolean(await(0)));
  EXPECT_FALSE(boolean(await(30)));
  // Three steps from 2 go 1, 0, 0: the extra one has no effect, and at 0 a new count is accepted
  // again.
  for (int i = 0; i < 3; ++i) call(named<codec::CountDownLatchCountDownRequest>("c"));
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(trySetCount(1));
}

TEST_F(CountDownLatchServiceTest, ReachingZeroWakesEveryAwait) {
  // Must come before the awaits, which would return true at once on a count of 0.
  trySetCount(1);
  auto w1 = connect(0, false);
  auto w2 = connect(0, false);
  w1->sendRequest(await(10000));
  w2->sendRequest(await(10000));
  // Silence here shows the await is parked, so the later answer comes from the count-down.
  EXPECT_FALSE(w1->read(kShortWait));
  call(named<codec::CountDownLatchCountDownRequest>("c"));
  for (RawClient* w : {w1.get(), w2.get()}) {
    std::optional<Frame> f = w->read();
    ASSERT_TRUE(f);
    EXPECT_TRUE(decode<codec::BoolResponse>(*f).response);
  }
}

class AtomicLongServiceTest : public ServiceFixture {
 protected:
  template <typename Request>
  Request withDelta(int64_t delta) {
    Request r = named<Request>("a");
    r.delta = delta;
    return r;
  }
};

TEST_F(AtomicLongServiceTest, OperationsActOnOneSixtyFourBitValue) {
  // Adding 0 reads the value without changing it and shows that an unset name starts at 0.
  EXPECT_EQ(longValue(withDelta<codec::AtomicLongGetAndAddRequest>(0)), 0);
  EXPECT_EQ(longValue(withDelta<codec::AtomicLongAddAndGetRequest>(5)), 5);
  // Returns the 5 from before the change and leaves 4. The compare-and-set expecting 3 therefore
  // fails, and the one expecting 4 stores 9.
  EXPECT_EQ(longValue(withDelta<codec::AtomicLongGetAndAddRequest>(-1)), 5);
  codec::AtomicLongCompareAndSetRequest cas = named<codec::AtomicLongCompareAndSetRequest>("a");
  cas.expected = 3;
  cas.updated = 9;
  EXPECT_FALSE(boolean(cas));
  cas.expected = 4;
  EXPECT_TRUE(boolean(cas));
  codec::AtomicLongGetAndSetRequest gas = named<codec::AtomicLongGetAndSetRequest>("a");
  // The value needs more than 32 bits, so a truncation on the wire or in the store would show up.
  gas.newValue = int64_t(1) << 40;
  EXPECT_EQ(longValue(gas), 9);
  EXPECT_EQ(longValue(named<codec::AtomicLongGetAndIncrementRequest>("a")), int64_t(1) << 40);
  codec::AtomicLongSetRequest set = named<codec::AtomicLongSetRequest>("a");
  set.newValue = std::numeric_limits<int64_t>::max();
  call(set);
  // Incrementing the largest value wraps to the smallest, and the decrement wraps back.
  EXPECT_EQ(longValue(named<codec::AtomicLongIncrementAndGetRequest>("a")),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(longValue(named<codec::AtomicLongDecrementAndGetRequest>("a")),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(longValue(named<codec::AtomicLongGetRequest>("other")), 0);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
