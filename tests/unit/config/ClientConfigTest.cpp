/*
 * Checks how ClientConfig holds settings and what a copy does with them. Plain values and
 * user-supplied pointers are carried over, while the built-in load balancer changes hands: the
 * copy takes it and the source is left with null. Reliable topic entries are created on first
 * lookup, and a replacement becomes a new entry, so pointers given out earlier keep their values;
 * two threaded tests exercise these lookups. The log level acts on the process-wide logger, not on
 * the config alone.
 */
#include "korvane/client/ClientConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "korvane/client/LoadBalancer.h"
#include "korvane/client/impl/RoundRobinLB.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace client {
namespace {

// Stands in for a user's balancer; the test compares its address and does not ask it for a member.
class FakeLoadBalancer : public LoadBalancer {
 public:
  void init(Cluster&) override {}
  Member next() override { return Member(); }
};

TEST(ClientConfigTest, DefaultsAsDocumented) {
  ClientConfig config;
  EXPECT_EQ("dev", config.getGroupConfig().getName());
  EXPECT_EQ(2, config.getConnectionAttemptLimit());
  EXPECT_EQ(3000, config.getAttemptPeriod());
  EXPECT_EQ(5000, config.getConnectionTimeout());
  EXPECT_TRUE(config.isSmart());
  EXPECT_FALSE(config.isRedoOperation());
  EXPECT_TRUE(config.getAddresses().empty());
  EXPECT_EQ(nullptr, config.getCredentials());
  EXPECT_EQ(nullptr, config.getSocketInterceptor());
  EXPECT_NE(nullptr, dynamic_cast<impl::RoundRobinLB*>(config.getLoadBalancer()));
}

TEST(ClientConfigTest, CopyTakesOverTheDefaultBalancer) {
  ClientConfig original;
  LoadBalancer* balancer = original.getLoadBalancer();
  {
    // The inner scope destroys the copy, and with it the balancer, before the original goes.
    ClientConfig copy(original);
    EXPECT_EQ(balancer, copy.getLoadBalancer());
    EXPECT_EQ(nullptr, original.getLoadBalancer());
  }
  // The copy deleted it once; the original deletes nothing (checked by the sanitizer builds).
  EXPECT_EQ(nullptr, original.getLoadBalancer());
}

TEST(ClientConfigTest, SecondCopyOfAnEmptiedConfigGetsItsOwnBalancer) {
  ClientConfig original;
  ClientConfig first(original);
  // The first copy took the balancer, so this one finds null in the source and builds its own
  // rather than inheriting the null.
  ClientConfig second(original);
  ASSERT_NE(nullptr, second.getLoadBalancer());
  EXPECT_NE(first.getLoadBalancer(), second.getLoadBalancer());
  EXPECT_NE(nullptr, dynamic_cast<impl::RoundRobinLB*>(second.getLoadBalancer()));
  EXPECT_EQ(nullptr, original.getLoadBalancer());
}

TEST(ClientConfigTest, UserBalancerWinsAndIsCopiedAsPointer) {
  // Lives on the stack and is declared before both configs, so it outlives them and neither may
  // delete it.
  FakeLoadBalancer user;
  ClientConfig original;
  original.setLoadBalancer(&user);
  ClientConfig copy(original);
  EXPECT_EQ(&user, copy.getLoadBalancer());
  EXPECT_EQ(&user, original.getLoadBalancer());
}

TEST(ClientConfigTest, AddAddressKeepsOneEntryPerHostAndPort) {
  ClientConfig config;
  config.addAddress(Address("127.0.0.1", 5701)).addAddress(Address("127.0.0.1", 5701));
  config.addAddresses({Address("127.0.0.1", 5702), Address("127.0.0.1", 5701)});
  ASSERT_EQ(2u, config.getAddresses().size());
  // Four adds leave two entries. Port 5702 comes first although 5701 was added first, so iteration
  // does not follow insertion order.
  EXPECT_EQ(5702, config.getAddresses().begin()->getPort());
}

TEST(ClientConfigTest, CopyCarriesPropertiesPointersAndSettings) {
  ClientConfig original;
  Credentials* credentials = reinterpret_cast<Credentials*>(&original);
  original.setCredentials(credentials).setProperty("p", "1").setSmart(false).setRedoOperation(true);
  // A negative limit is stored unchanged, not rejected or clamped.
  original.setConnectionAttemptLimit(-4).setAttemptPeriod(7).setConnectionTimeout(9);
  ClientConfig copy(original);
  EXPECT_EQ(credentials, copy.getCredentials());
  EXPECT_EQ("1", copy.getProperties()["p"]);
  EXPECT_FALSE(copy.isSmart());
  EXPECT_TRUE(copy.isRedoOperation());
  EXPECT_EQ(-4, copy.getConnectionAttemptLimit());
  EXPECT_EQ(7, copy.getAttemptPeriod());
  EXPECT_EQ(9, copy.getConnectionTimeout());
}

TEST(ClientConfigTest, ReliableTopicConfigIsCreatedOnceAndReplacedByANewEntry) {
  ClientConfig config;
  const config::ReliableTopicConfig* entry = config.getReliableTopicConfig("t");
  EXPECT_EQ("t", entry->getName());
  EXPECT_EQ(10, entry->getReadBatchSize());
  EXPECT_EQ(entry, config.getReliableTopicConfig("t"));
  config::ReliableTopicConfig replacement("t");
  replacement.setReadBatchSize(5);
  config.addReliableTopicConfig(replacement);
  EXPECT_EQ(5, config.getReliableTopicConfig("t")->getReadBatchSize());
  // The entry handed out earlier is still valid and never changes under its reader.
  EXPECT_EQ("t", entry->getName());
  EXPECT_EQ(10, entry->getReadBatchSize());
}

TEST(ClientConfigTest, ReliableTopicConfigReadsWithoutTheLockRaceWithNoReplacement) {
  ClientConfig config;
  config.addReliableTopicConfig(config::ReliableTopicConfig("t"));
  std::atomic<bool> done(false);
  std::atomic<int> unexpected(0);
  std::thread reader([&]() {
    while (!done) {
      const config::ReliableTopicConfig* entry = config.getReliableTopicConfig("t");
      for (int i = 0; i < 10; ++i) {
        const int size = entry->getReadBatchSize();
        // The first entry has the default 10 and the writer alternates 5 and 10, so another number
        // would mean the entry changed or went away while being read. The count is asserted after
        // the join.
        if (size != 5 && size != 10) ++unexpected;
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    config::ReliableTopicConfig replacement("t");
    replacement.setReadBatchSize(i % 2 == 0 ? 5 : 10);
    config.addReliableTopicConfig(replacement);
  }
  // Must precede the join, or the reader would loop forever.
  done = true;
  reader.join();
  EXPECT_EQ(0, unexpected.load());
}

TEST(ClientConfigTest, ReliableTopicConfigLookupsFromManyThreadsAreSafe) {
  ClientConfig config;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&config, t]() {
      for (int i = 0; i < 200; ++i) {
        // Each thread covers the 50 names four times, shifted by t so that threads start on
        // different names: t = 3, i = 49 gives "topic-2". The first lookup of a name creates its
        // entry, so creation and lookup run side by side.
        config.getReliableTopicConfig("topic-" + std::to_string((i + t) % 50));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ("topic-" + std::to_string(i),
              config.getReliableTopicConfig("topic-" + std::to_string(i))->getName());
  }
}

TEST(ClientConfigTest, SetLogLevelActsOnTheProcessLogger) {
  // Fetched once, before either change, so both checks see the level move on the same logger.
  util::ILogger* logger = util::ILogger::getLogger();
  ClientConfig config;
  config.setLogLevel(util::SEVERE);
  EXPECT_FALSE(logger->isEnabled(util::WARNING));
  config.setLogLevel(util::INFO);
  EXPECT_TRUE(logger->isEnabled(util::INFO));
}

TEST(ClientConfigTest, AllowListIsOpenUntilSet) {
  ClientConfig config;
  EXPECT_TRUE(config.isAddressAllowed(Address("10.1.1.1", 5701)));
  // Once an entry exists, addresses that match none are refused. A host entry matches whatever the
  // port, here 1; an address entry needs its own port, so 5702 passes and 5703 does not.
  config.addAllowedHost("127.0.0.1").addAllowedAddress(Address("10.0.0.2", 5702));
  EXPECT_TRUE(config.isAddressAllowed(Address("127.0.0.1", 1)));
  EXPECT_TRUE(config.isAddressAllowed(Address("10.0.0.2", 5702)));
  EXPECT_FALSE(config.isAddressAllowed(Address("10.0.0.2", 5703)));
  EXPECT_FALSE(config.isAddressAllowed(Address("10.1.1.1", 5701)));
  ClientConfig copy(config);
  EXPECT_FALSE(copy.isAddressAllowed(Address("10.1.1.1", 5701)));
}

}  // namespace
}  // namespace client
}  // namespace korvane
