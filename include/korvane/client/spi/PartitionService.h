// The partition table: which member owns each partition, loaded at start and refreshed in the background.
#ifndef KORVANE_CLIENT_SPI_PARTITIONSERVICE_H_
#define KORVANE_CLIENT_SPI_PARTITIONSERVICE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/AtomicInt.h"
#include "korvane/util/CoalescingSignal.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
class Thread;
struct ThreadArgs;
}  // namespace util
namespace client {
namespace protocol {
class ClientMessage;
}
namespace serialization {
namespace pimpl {
class Data;
}
}  // namespace serialization

namespace spi {

class ClientContext;
class PartitionServiceTestPeer;

class PartitionService {
 public:
  // Partition id to owner; owners of one reply pair share one Address.
  typedef std::map<int32_t, boost::shared_ptr<Address> > PartitionTable;
  // What a table built from a reply is good for.
  enum class TableCheck {
    kUsable,         // ids exactly 0..n-1 for its n entries
    kEmpty,          // no ids: ignored, the table in use stays
    kNotContiguous,  // ids past n-1 or missing ones: refused with a WARNING, the table in use stays
  };

  explicit PartitionService(ClientContext& clientContext);
  // Stops and joins a refresh thread still running.
  ~PartitionService();

  PartitionService(const PartitionService&) = delete;
  PartitionService& operator=(const PartitionService&) = delete;

  // Loads the table from the members, greatest address first; on success starts "kv.partitionListener"
  // (refresh every 10 s, or at once after `wakeup`) and returns true. False when no table could be loaded or
  // the thread could not be created.
  bool start();
  // Stops and joins the refresh thread; later wakeups do nothing. Call after the lifecycle service stopped
  // running.
  void shutdown();
  // Asks the refresh thread for one refresh: at once, or once the refresh that runs has ended and 100 ms
  // have passed since the end of the last one. The wakeups that come before that refresh begins share it, so
  // a burst of member changes costs one refresh (two when it meets one running or just run), and a flood of
  // them one refresh every 100 ms. A wakeup is never lost; one before `start` is served by the table it
  // loads. Any thread (member changes come on "kv.clusterListenerThread"); takes no lock that a refresh
  // holds.
  void wakeup();

  // The key's partition: 0 for the hash -2147483648, else |hash| modulo the partition count. Throws
  // IllegalStateException when no table is loaded yet. Any thread; takes no lock.
  int getPartitionId(const serialization::pimpl::Data& key);
  // The partition of a key with that partition hash among `partitionCount` partitions. Throws
  // IllegalStateException when the count is 0 or less (no table loaded yet).
  static int computePartitionId(int32_t partitionHash, int32_t partitionCount);
  // The owner of the partition, shared; empty when the id is not in the table or no table is loaded.
  boost::shared_ptr<Address> getPartitionOwner(int partitionId);
  // The number of partitions of the current table, 0 before the first one.
  int getPartitionCount();

  // Asks `address` (or a random member) for the table and returns its owned reply; null after an
  // IOException (logged at SEVERE).
  std::unique_ptr<protocol::ClientMessage> getPartitionsFrom(const Address& address);
  std::unique_ptr<protocol::ClientMessage> getPartitionsFrom();
  // Installs the table of the reply when it is usable; true when installed. An empty one is ignored; one
  // whose ids are not 0..n-1 is refused with a WARNING (a key's partition is |hash| modulo n, so such a
  // table would send keys to the wrong members). Either way the table in use stays.
  bool processPartitionResponse(protocol::ClientMessage& response);
  // The table of a reply's (address, partition ids) pairs: each pair's ids under one shared copy of its
  // address, an id listed again taking the later pair's address. Negative ids, which no key maps to, are
  // skipped; `negativeSkipped` tells whether there were any.
  static std::unique_ptr<PartitionTable> buildPartitionTable(
      const std::vector<std::pair<Address, std::vector<int32_t> > >& pairs, bool* negativeSkipped);
  static TableCheck checkPartitionTable(const PartitionTable& table);
  // Asks the members, greatest address first, until a reply installs a table; a member whose ask fails (it
  // may have crashed and still be listed) is logged at WARNING and the next one is asked. False, after a
  // SEVERE line, when none gave a table.
  bool getInitialPartitions();
  // One refresh from the master (or a random member); returns at once while another runs.
  void refreshPartitions();

  static void staticRunListener(util::ThreadArgs& args);
  // The refresh thread's loop: a refresh after each wakeup taken, and one after 10 s without any; a refresh
  // starts no sooner than the minimum gap after the end of the one before.
  void runListener(util::Thread* currentThread);

 private:
  friend class PartitionServiceTestPeer;

  // Waits until the minimum gap after a refresh that ended at `lastRefreshEnd` (monotonic milliseconds) has
  // passed, leaving the wakeups raised; false when the service shuts down meanwhile.
  bool waitOutRefreshGap(int64_t lastRefreshEnd);

  ClientContext& clientContext_;
  util::AtomicBoolean updating_;
  // Raised by `wakeup`, taken by the refresh thread just before it refreshes; closed by shut-down.
  util::CoalescingSignal refreshRequested_;
  // Guards the thread pointer between start, shut-down and destruction.
  util::Mutex threadLock_;
  std::unique_ptr<util::Thread> partitionListenerThread_ KORVANE_GUARDED_BY(threadLock_);
  // Seconds between two refreshes without a wakeup; tests lengthen it (PartitionServiceTestPeer).
  util::AtomicInt refreshIntervalSeconds_;
  // The least time from the end of a refresh to the start of the next; tests change it (a change reaches a
  // gap being waited out at its next wakeup).
  util::AtomicInt minimumRefreshGapMillis_;
  util::AtomicInt partitionCount_;
  std::unique_ptr<PartitionTable> partitions_ KORVANE_GUARDED_BY(lock_);
  util::Mutex lock_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_PARTITIONSERVICE_H_
