// The client's accessors of sets, locks, semaphores, latches, atomic longs, id generators and transaction
// contexts: local front ends by name, sending nothing until used.
#include <gtest/gtest.h>

#include <string>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/TransactionContext.h"
#include "member/ds/DsFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Checks that asking the client for a front end costs no request and that the front ends reach
// real cluster objects once used. The journal is counted before and after the accessors run, then
// a set and a counter are written through one front end and read through another. Transaction
// contexts are checked by the create requests their beginTransaction sends.
class ClientAccessorsTest : public DsFixture {};

TEST_P(ClientAccessorsTest, FrontEndsAreMadeLocallyAndNameTheirObjects) {
  // Heartbeat pings may come in meanwhile; nothing else may.
  auto notPing = [](const JournalEntry& e) { return e.type != 0x000F; };
  // The client has already been started and may have left requests in the journal, so the check
  // compares with this count and not with zero.
  const size_t before = cluster().journal().count(notPing);
  ISet<std::string> set = client().getSet<std::string>("s");
  ILock lock = client().getILock("l");
  ISemaphore semaphore = client().getISemaphore("m");
  ICountDownLatch latch = client().getICountDownLatch("c");
  IAtomicLong counter = client().getIAtomicLong("a");
  IdGenerator ids = client().getIdGenerator("g");
  EXPECT_EQ(before, cluster().journal().count(notPing));

  EXPECT_EQ("kv:impl:setService", set.getServiceName());
  EXPECT_EQ("kv:impl:lockService", lock.getServiceName());
  EXPECT_EQ("kv:impl:semaphoreService", semaphore.getServiceName());
  EXPECT_EQ("kv:impl:atomicLongService", latch.getServiceName());
  EXPECT_EQ("kv:impl:atomicLongService", counter.getServiceName());
  EXPECT_EQ("idGeneratorService", ids.getServiceName());
  EXPECT_EQ("g", ids.getName());

  // From here on requests are sent. The second getSet makes a new front end, so finding "x"
  // through it shows that the name alone leads to the content.
  set.add("x");
  EXPECT_TRUE(client().getSet<std::string>("s").contains("x"));
  counter.set(5);
  EXPECT_EQ(5, client().getIAtomicLong("a").get());
}

TEST_P(ClientAccessorsTest, TransactionContextsComeWithDefaultOrGivenOptions) {
  TransactionContext byDefault = client().newTransactionContext();
  byDefault.beginTransaction();
  byDefault.commitTransaction();
  TransactionOptions options;
  options.setTimeout(7);
  TransactionContext given = client().newTransactionContext(options);
  given.beginTransaction();
  given.rollbackTransaction();
  std::vector<JournalEntry> creates = requests(testmember::codec::TransactionCreateRequest::kType);
  // One create per beginTransaction, in arrival order, so the context with default options must
  // begin first to be creates[0].
  ASSERT_EQ(2u, creates.size());
  EXPECT_EQ(120000, decoded<testmember::codec::TransactionCreateRequest>(creates[0]).timeout);
  // Options take seconds and the wire carries milliseconds: 7 becomes 7000, and the default is two
  // minutes.
  EXPECT_EQ(7000, decoded<testmember::codec::TransactionCreateRequest>(creates[1]).timeout);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClientAccessorsTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
