// The partition table a client takes from the members: only a table whose ids are 0 to N-1 replaces the one
// in use, at start and on refresh, so that keyed requests keep reaching the owners of their partitions; a
// member that is down does not stop the start; member changes refresh the table, however many come at once.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/client/Cluster.h"
#include "korvane/client/MemberAttributeEvent.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/spi/PartitionService.h"
#include "member/codec/MemberCodecs.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/runtime/TestMapProxy.h"
#include "member/server/Journal.h"
#include "member/server/Lockstep.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"
#include "member/wire/PayloadWriter.h"
#include "unit/spi/PartitionServiceTestPeer.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

typedef std::vector<std::pair<testmember::Address, std::vector<int32_t>>> Table;

const uint16_t kGetPartitions = 0x0008;
const uint16_t kMapPut = 0x0101;
const char kRefusal[] = "Refusing the partition table";

// The table with `ids` added to the list of its first pair.
Table withIds(Table table, const std::vector<int32_t>& ids) {
  table.front().second.insert(table.front().second.end(), ids.begin(), ids.end());
  return table;
}

// The table without partition `id`.
Table without(Table table, int32_t id) {
  for (auto& pair : table) {
    std::vector<int32_t> kept;
    for (int32_t p : pair.second) {
      if (p != id) kept.push_back(p);
    }
    pair.second = kept;
  }
  return table;
}

class AddedCounter : public MembershipListener {
 public:
  void memberAdded(const MembershipEvent&) override { ++added_; }
  void memberRemoved(const MembershipEvent&) override {}
  void memberAttributeChanged(const MemberAttributeEvent&) override {}
  int added() const { return added_.load(); }

 private:
  std::atomic<int> added_{0};
};

class PartitionServiceTest : public ClientClusterFixture {
 protected:
  spi::PartitionService& partitions() { return context().getPartitionService(); }

  // Asks member 0 for its table and installs it, as a refresh does; returns whether it was taken, and
  // the log lines written meanwhile in `log`.
  bool fetchAndInstall(std::string* log) {
    korvane::testing::StdoutCapture capture;
    std::unique_ptr<protocol::ClientMessage> reply =
        partitions().getPartitionsFrom(Address(cluster().address(0).host, cluster().address(0).port));
    const bool taken = reply && partitions().processPartitionResponse(*reply);
    *log = capture.text();
    return taken;
  }

  // Puts keys and expects every put to carry its key's partition id (and, with smart routing, to reach
  // the partition's owner).
  void expectPutsReachTheirPartitions(const std::string& mapName) {
    cluster().journal().clear();
    TestMapProxy map(mapName, context());
    for (int i = 0; i < 40; ++i) {
      map.put("key-" + std::to_string(i), "v");
    }
    for (const testmember::JournalEntry& put : cluster().journal().ofType(kMapPut)) {
      EXPECT_EQ(put.computedPartitionId, put.framePartitionId);
      if (smart()) {
        EXPECT_TRUE(put.reachedOwner()) << "partition " << put.computedPartitionId;
      }
    }
  }

  // The partition-table requests the members received.
  size_t fetches() { return cluster().journal().ofType(kGetPartitions).size(); }

  // From here on the members hold every partition-table request until the test answers it, and the refresh
  // thread refreshes only after a wakeup (its periodic refresh waits an hour): every request a test sees is a
  // refresh that a wakeup asked for. The gap between two refreshes is cut to a millisecond, so that rounds of
  // refreshes do not wait for it (it is still waited out after each refresh).
  void holdRefreshes() {
    spi::PartitionServiceTestPeer::setRefreshIntervalSeconds(partitions(), 3600);
    spi::PartitionServiceTestPeer::setMinimumRefreshGapMillis(partitions(), 1);
    cluster().lockstep().capture(kGetPartitions);
  }

  // The next partition-table request, held; null when none came within the hang guard.
  std::shared_ptr<testmember::RequestContext> nextFetch() {
    return cluster().lockstep().expect(kGetPartitions, kWaitLimit);
  }

  // Sends `count` member-added events for a member that is listed already, as a buggy or hostile member
  // may, and waits until the client's membership listeners have had them all: false when they did not
  // within the hang guard. The member list each event logs is not printed.
  bool sendDuplicateMemberAdded(int count) {
    testmember::codec::MemberEvent event;
    event.member = cluster().memberList().front();
    event.eventType = 1;
    testmember::PayloadWriter payload;
    event.encode(payload);
    const int before = added_.added();
    korvane::testing::StdoutCapture log;
    for (int i = 0; i < count; ++i) {
      cluster().broadcastMembershipEvent(testmember::codec::MemberEvent::kType, payload.bytes());
    }
    return eventually([&]() { return added_.added() == before + count; });
  }

  // The index of the member asked first at start: the greatest address.
  int firstAsked() {
    int first = 0;
    for (int i = 1; i < cluster().memberCount(); ++i) {
      if (cluster().port(i) > cluster().port(first)) first = i;
    }
    return first;
  }

  AddedCounter added_;
};

TEST_P(PartitionServiceTest, RefreshKeepsTheTableInUseUnlessTheNewOneHoldsExactlyZeroToCountMinusOne) {
  startClient();
  const Table good = cluster().partitionTable();
  ASSERT_EQ(271, partitions().getPartitionCount());
  struct Case {
    const char* name;
    Table table;
  };
  const Case refused[] = {
      {"ids past the count", withIds(good, {271, 272, 100000, INT32_MAX})},
      {"a gap", without(good, 100)},
      {"no partition 0", without(good, 0)},
  };
  for (const Case& c : refused) {
    cluster().script().setPartitionTable(c.table);
    std::string log;
    EXPECT_FALSE(fetchAndInstall(&log)) << c.name;
    EXPECT_EQ(271, partitions().getPartitionCount()) << c.name;
    EXPECT_NE(std::string::npos, log.find(kRefusal)) << c.name << "\n" << log;
    EXPECT_NE(std::string::npos, log.find("WARNING")) << c.name << "\n" << log;
  }
  // An empty table is ignored without a word, as before.
  cluster().script().setPartitionTable(Table{{cluster().address(0), {}}});
  std::string log;
  EXPECT_FALSE(fetchAndInstall(&log));
  EXPECT_EQ(271, partitions().getPartitionCount());
  EXPECT_EQ(std::string::npos, log.find(kRefusal)) << log;

  cluster().script().clearRequest(kGetPartitions);
  expectPutsReachTheirPartitions("refused");
}

TEST_P(PartitionServiceTest, RepeatedAndNegativeIdsStillMakeAUsableTable) {
  startClient();
  const Table good = cluster().partitionTable();
  // Partition 5 listed again under the last member, which takes it; negative ids are skipped.
  Table table = withIds(good, {-1, INT32_MIN});
  table.back().second.push_back(5);
  cluster().script().setPartitionTable(table);
  std::string log;
  EXPECT_TRUE(fetchAndInstall(&log)) << log;
  EXPECT_EQ(std::string::npos, log.find(kRefusal)) << log;
  EXPECT_EQ(271, partitions().getPartitionCount());
  boost::shared_ptr<Address> owner = partitions().getPartitionOwner(5);
  ASSERT_TRUE(owner);
  EXPECT_EQ(table.back().first.port, owner->getPort());

  cluster().script().clearRequest(kGetPartitions);
  EXPECT_TRUE(fetchAndInstall(&log)) << log;
  expectPutsReachTheirPartitions("repeated");
}

TEST_P(PartitionServiceTest, StartFailsWhenNoMemberGivesAUsableTable) {
  cluster().script().setPartitionTable(withIds(cluster().partitionTable(), {271, 272, 100000, INT32_MAX}));
  makeConfig().addListener(&lifecycle_);
  try {
    startClient();
    FAIL() << "the client started with a partition table it cannot use";
  } catch (exception::IllegalStateException& e) {
    EXPECT_EQ("KorvaneClient could not be started!", e.getMessage());
  }
  EXPECT_EQ(0u, lifecycle_.count(LifecycleEvent::STARTED));
}

TEST_P(PartitionServiceTest, StartTakesTheTableOfTheNextMemberWhenTheFirstIsRefused) {
  if (members() == 1 || !smart()) {
    GTEST_SKIP() << "needs a second member to ask; without smart routing every ask goes to the owner member";
  }
  cluster().script().setPartitionTable(withIds(cluster().partitionTable(), {271, 272, 100000, INT32_MAX}),
                                       firstAsked());
  startClient();
  EXPECT_EQ(271, partitions().getPartitionCount());
  expectPutsReachTheirPartitions("next");
}

TEST_P(PartitionServiceTest, WakeupsDuringARefreshMakeExactlyOneMoreRefresh) {
  startClient();
  holdRefreshes();
  // This wakeup also ends the wait that began with the periodic interval.
  partitions().wakeup();
  std::shared_ptr<testmember::RequestContext> inFlight = nextFetch();
  ASSERT_TRUE(inFlight);
  const size_t before = fetches();
  // A burst of member changes while the refresh waits for its reply.
  for (int i = 0; i < 20000; ++i) {
    partitions().wakeup();
  }
  EXPECT_TRUE(spi::PartitionServiceTestPeer::isRefreshPending(partitions()));
  inFlight->replyDefault();

  std::shared_ptr<testmember::RequestContext> next = nextFetch();
  ASSERT_TRUE(next) << "the wakeups during the refresh were lost";
  // The whole burst is this one refresh: nothing is pending behind it.
  EXPECT_FALSE(spi::PartitionServiceTestPeer::isRefreshPending(partitions()));
  EXPECT_EQ(before + 1, fetches());
  next->replyDefault();
  ASSERT_TRUE(eventually([&]() { return !spi::PartitionServiceTestPeer::isRefreshing(partitions()); }));
  EXPECT_FALSE(spi::PartitionServiceTestPeer::isRefreshPending(partitions()));
  EXPECT_EQ(before + 1, fetches());
  EXPECT_EQ(0u, cluster().lockstep().held());
  cluster().lockstep().stopCapturing(kGetPartitions);
}

// Wakeups racing the end of a refresh (the reply, the swap of the table, the refresh thread's return to its
// wait): none is lost, and together they leave at most one refresh pending.
TEST_P(PartitionServiceTest, WakeupsRacingTheEndOfARefreshAreNeverLost) {
  const int kRounds = 100;
  const int kWakers = 4;
  startClient();
  holdRefreshes();
  for (int round = 0; round < kRounds; ++round) {
    // Every request so far is answered and nothing is pending: the next request is a refresh that began
    // after this wakeup.
    partitions().wakeup();
    std::shared_ptr<testmember::RequestContext> first = nextFetch();
    ASSERT_TRUE(first) << "round " << round;
    std::atomic<bool> go(false);
    std::vector<std::thread> wakers;
    for (int i = 0; i < kWakers; ++i) {
      wakers.emplace_back([&]() {
        while (!go) {
          std::this_thread::yield();
        }
        partitions().wakeup();
      });
    }
    go = true;
    first->replyDefault();
    std::shared_ptr<testmember::RequestContext> second = nextFetch();
    for (std::thread& waker : wakers) {
      waker.join();
    }
    ASSERT_TRUE(second) << "round " << round << ": the wakeups were lost";
    // Every wakeup came before this refresh began or while it waits for its reply: one more at most.
    if (spi::PartitionServiceTestPeer::isRefreshPending(partitions())) {
      second->replyDefault();
      second = nextFetch();
      ASSERT_TRUE(second) << "round " << round << ": the pending refresh was lost";
      EXPECT_FALSE(spi::PartitionServiceTestPeer::isRefreshPending(partitions())) << "round " << round;
    }
    second->replyDefault();
  }
  ASSERT_TRUE(eventually([&]() { return !spi::PartitionServiceTestPeer::isRefreshing(partitions()); }));
  EXPECT_FALSE(spi::PartitionServiceTestPeer::isRefreshPending(partitions()));
  EXPECT_EQ(0u, cluster().lockstep().held());
  cluster().lockstep().stopCapturing(kGetPartitions);
}

// A flood of member events, each handled after the refresh it asked for has ended, must not make one table
// request per event: a refresh waits out the minimum gap after the one before, and the wakeups meanwhile are
// one pending refresh, which runs once the gap has passed.
TEST_P(PartitionServiceTest, MemberEventsSoonAfterARefreshAreOneRefreshAfterTheGap) {
  const int kEvents = 2000;
  makeConfig().addListener(&added_);
  startClient();
  // Only wakeups refresh, and not before an hour after the refresh before.
  spi::PartitionServiceTestPeer::setRefreshIntervalSeconds(partitions(), 3600);
  spi::PartitionServiceTestPeer::setMinimumRefreshGapMillis(partitions(), 3600 * 1000);
  const size_t atStart = fetches();
  // A refresh long after the last one (the load at start is none) runs at once.
  ASSERT_TRUE(sendDuplicateMemberAdded(1));
  ASSERT_TRUE(cluster().journal().waitFor(
      [](const testmember::JournalEntry& e) { return e.type == kGetPartitions; }, atStart + 1, kWaitLimit));
  ASSERT_TRUE(eventually([&]() { return !spi::PartitionServiceTestPeer::isRefreshing(partitions()); }));
  const size_t afterFirst = fetches();

  ASSERT_TRUE(sendDuplicateMemberAdded(kEvents));
  // Each event's wakeup came after that refresh: none has run since, one is pending.
  EXPECT_EQ(afterFirst, fetches());
  ASSERT_TRUE(eventually([&]() { return spi::PartitionServiceTestPeer::isRefreshPending(partitions()); }));
  EXPECT_EQ(afterFirst, fetches());

  // Once the gap has passed, the pending refresh runs, once.
  spi::PartitionServiceTestPeer::setMinimumRefreshGapMillis(partitions(), 0);
  ASSERT_TRUE(eventually([&]() { return fetches() == afterFirst + 1; })) << "the pending refresh was lost";
  ASSERT_TRUE(eventually([&]() {
    return !spi::PartitionServiceTestPeer::isRefreshing(partitions()) &&
           !spi::PartitionServiceTestPeer::isRefreshPending(partitions());
  }));
  EXPECT_EQ(afterFirst + 1, fetches());
  EXPECT_EQ(271, partitions().getPartitionCount());
}

// Whether a line of the log has the level (" WARNING: ", " SEVERE: ") and holds all of `parts`.
bool logged(const std::string& log, const char* level, const std::vector<std::string>& parts) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    bool all = line.find(level) != std::string::npos;
    for (const std::string& part : parts) {
      all = all && line.find(part) != std::string::npos;
    }
    if (all) return true;
  }
  return false;
}

TEST_P(PartitionServiceTest, StartGoesOnPastAListedMemberThatIsDown) {
  if (members() == 1) {
    GTEST_SKIP() << "needs a member besides the one that is down";
  }
  // The member asked first crashed, and the cluster has not taken it off the member list yet.
  const int down = firstAsked();
  const std::string downAddress = cluster().address(down).host + ":" + std::to_string(cluster().port(down));
  cluster().stopMemberUnnoticed(down);
  struct Case {
    const char* name;
    bool othersRefused;  // the members that answer give a table the client cannot use
  };
  const Case cases[] = {{"another member answers", false}, {"no member gives a table", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cluster().script().clear();
    if (c.othersRefused) {
      cluster().script().setPartitionTable(withIds(cluster().partitionTable(), {271, 272, 100000}));
    }
    client_.reset();
    makeConfig();
    std::string log;
    std::exception_ptr error;
    {
      korvane::testing::StdoutCapture capture;
      error = startClientGuarded(smart());
      log = capture.text();
    }
    if (smart()) {
      // Without smart routing every ask goes over the owner connection, and the member that is down is never
      // asked.
      EXPECT_TRUE(logged(log, " WARNING: ", {"PartitionService::getInitialPartitions", downAddress})) << log;
    }
    if (c.othersRefused) {
      EXPECT_TRUE(error);
      EXPECT_TRUE(
          logged(log, " SEVERE: ", {"PartitionService::getInitialPartitions Cannot get initial partitions!"}))
          << log;
    } else if (error) {
      ADD_FAILURE() << "the start failed\n" << log;
    } else {
      EXPECT_EQ(271, partitions().getPartitionCount());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PartitionServiceTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
