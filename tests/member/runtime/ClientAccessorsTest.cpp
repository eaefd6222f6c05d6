// The client's accessors of distributed objects: local front ends, made without asking the cluster.
#include <gtest/gtest.h>

#include <string>

#include "member/runtime/ClientClusterFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Checks that the client's accessors hand out named front ends without any request to a
// data-structure service. The test member's journal is the witness: the request count is taken
// once the client runs and compared after all the accessors were called. A second test opens a
// transaction context.
class ClientAccessorsTest : public ClientClusterFixture {
 protected:
  // Requests of the data-structure services (client-level ones such as pings are left out).
  size_t dataRequests() {
    // For example, 0x1904 is counted and 0x0004 is not.
    return cluster().journal().count([](const testmember::JournalEntry& e) { return e.type >= 0x0100; });
  }
};

TEST_P(ClientAccessorsTest, AccessorsBuildFrontEndsLocally) {
  KorvaneClient& client = startClient();
  // Taken after the start, so that what the client sends while starting does not matter.
  const size_t before = dataRequests();
  IMap<std::string, std::string> first = client.getMap<std::string, std::string>("m");
  IMap<std::string, std::string> second = client.getMap<std::string, std::string>("m");
  EXPECT_EQ("m", first.getName());
  EXPECT_EQ("kv:impl:mapService", second.getServiceName());
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_EQ("kv:impl:multiMapService", (client.getMultiMap<std::string, std::string>("mm").getServiceName()));
  EXPECT_EQ("kv:impl:queueService", client.getQueue<std::string>("q").getServiceName());
  EXPECT_EQ("kv:impl:setService", client.getSet<std::string>("s").getServiceName());
  EXPECT_EQ("kv:impl:listService", client.getList<std::string>("l").getServiceName());
  EXPECT_EQ("idGeneratorService", client.getIdGenerator("g").getServiceName());
  EXPECT_EQ("kv:impl:atomicLongService", client.getIAtomicLong("a").getServiceName());
  EXPECT_EQ("kv:impl:atomicLongService", client.getICountDownLatch("c").getServiceName());
  EXPECT_EQ("kv:impl:semaphoreService", client.getISemaphore("sem").getServiceName());
  EXPECT_EQ("kv:impl:lockService", client.getILock("lock").getServiceName());
  EXPECT_TRUE(client.getRingbuffer<std::string>("rb"));
  boost::shared_ptr<ReliableTopic<std::string> > topic =
      client.getReliableTopic<std::string>("MyReliableTopic");
  ASSERT_TRUE(topic);
  // Each call makes a new object, even for the same name.
  EXPECT_NE(topic, client.getReliableTopic<std::string>("MyReliableTopic"));
  EXPECT_EQ(before, dataRequests());
}

// There is no expectation on the context: the test passes when taking and releasing it throws
// nothing.
TEST_P(ClientAccessorsTest, TransactionContextTakesAConnection) {
  KorvaneClient& client = startClient();
  TransactionContext context = client.newTransactionContext();
  (void)context;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClientAccessorsTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
