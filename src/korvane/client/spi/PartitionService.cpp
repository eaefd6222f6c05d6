// The partition table: loading, refreshing and the partition of a key.
#include "korvane/client/spi/PartitionService.h"

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "korvane/client/Member.h"
#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/ClientGetPartitionsCodec.h"
#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/client/spi/LifecycleService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {

namespace {
const int kRefreshIntervalSeconds = 10;
// The least time from the end of a refresh to the start of the next: the invocation service's own wait
// before it resends a call. A member change soon after a refresh costs a keyed call at most one more resend,
// and a flood of member events costs the cluster at most ten table requests a second.
const int kMinimumRefreshGapMillis = 100;
}  // namespace

PartitionService::PartitionService(ClientContext& clientContext)
    : clientContext_(clientContext),
      updating_(false),
      refreshIntervalSeconds_(kRefreshIntervalSeconds),
      minimumRefreshGapMillis_(kMinimumRefreshGapMillis),
      partitionCount_(0) {}

PartitionService::~PartitionService() {
  refreshRequested_.close();
  std::unique_ptr<util::Thread> thread;
  {
    util::LockGuard guard(threadLock_);
    thread = std::move(partitionListenerThread_);
  }
  if (thread) {
    thread->cancel();
    thread->join();
  }
}

bool PartitionService::start() {
  // The table loaded now follows the member changes seen so far; one seen from here on asks for a refresh.
  refreshRequested_.waitFor(0);
  if (!getInitialPartitions()) {
    return false;
  }
  util::LockGuard guard(threadLock_);
  partitionListenerThread_.reset(new util::Thread("kv.partitionListener", staticRunListener, this));
  // Without it the table would never follow a member change: the start fails (the thread logged why).
  return partitionListenerThread_->isStarted();
}

void PartitionService::shutdown() {
  refreshRequested_.close();
  std::unique_ptr<util::Thread> thread;
  {
    util::LockGuard guard(threadLock_);
    thread = std::move(partitionListenerThread_);
  }
  if (thread) {
    // The signal ends the wait between refreshes; cancelling ends a sleep inside one (a retry wait).
    thread->cancel();
    thread->join();
  }
}

void PartitionService::wakeup() { refreshRequested_.raise(); }

int PartitionService::getPartitionId(const serialization::pimpl::Data& key) {
  return computePartitionId(key.getPartitionHash(), partitionCount_);
}

int PartitionService::computePartitionId(int32_t partitionHash, int32_t partitionCount) {
  if (partitionCount <= 0) {
    // A modulo by zero would end the process; a key's partition is only asked for once the client runs.
    throw exception::IllegalStateException("PartitionService::getPartitionId",
                                           "The partition table has not been loaded yet.");
  }
  if (partitionHash == INT32_MIN) {
    return 0;
  }
  return std::abs(partitionHash) % partitionCount;
}

boost::shared_ptr<Address> PartitionService::getPartitionOwner(int partitionId) {
  util::LockGuard guard(lock_);
  if (!partitions_) {
    return boost::shared_ptr<Address>();
  }
  PartitionTable::const_iterator it = partitions_->find(partitionId);
  return it != partitions_->end() ? it->second : boost::shared_ptr<Address>();
}

int PartitionService::getPartitionCount() { return partitionCount_; }

std::unique_ptr<protocol::ClientMessage> PartitionService::getPartitionsFrom(const Address& address) {
  try {
    connection::CallFuture future = clientContext_.getInvocationService().invokeOnTarget(
        protocol::codec::ClientGetPartitionsCodec::RequestParameters::encode(), address);
    return future.get();
  } catch (exception::IOException& e) {
    util::ILogger::getLogger()->severe(std::string("Error while fetching cluster partition table => ") +
                                       e.what());
  }
  return std::unique_ptr<protocol::ClientMessage>();
}

std::unique_ptr<protocol::ClientMessage> PartitionService::getPartitionsFrom() {
  try {
    connection::CallFuture future = clientContext_.getInvocationService().invokeOnRandomTarget(
        protocol::codec::ClientGetPartitionsCodec::RequestParameters::encode());
    return future.get();
  } catch (exception::IOException& e) {
    util::ILogger::getLogger()->severe(std::string("Error while fetching cluster partition table => ") +
                                       e.what());
  }
  return std::unique_ptr<protocol::ClientMessage>();
}

std::unique_ptr<PartitionService::PartitionTable> PartitionService::buildPartitionTable(
    const std::vector<std::pair<Address, std::vector<int32_t> > >& pairs, bool* negativeSkipped) {
  std::unique_ptr<PartitionTable> table(new PartitionTable());
  *negativeSkipped = false;
  for (const auto& entry : pairs) {
    boost::shared_ptr<Address> owner(new Address(entry.first));
    for (int32_t partitionId : entry.second) {
      if (partitionId < 0) {
        *negativeSkipped = true;
        continue;
      }
      (*table)[partitionId] = owner;
    }
  }
  return table;
}

PartitionService::TableCheck PartitionService::checkPartitionTable(const PartitionTable& table) {
  if (table.empty()) {
    return TableCheck::kEmpty;
  }
  // Distinct ids of 0 or more are exactly 0..n-1 when the largest is n-1.
  const int64_t largest = table.rbegin()->first;
  return largest == static_cast<int64_t>(table.size()) - 1 ? TableCheck::kUsable : TableCheck::kNotContiguous;
}

bool PartitionService::processPartitionResponse(protocol::ClientMessage& response) {
  protocol::codec::ClientGetPartitionsCodec::ResponseParameters result =
      protocol::codec::ClientGetPartitionsCodec::ResponseParameters::decode(response);
  bool negativeSkipped = false;
  std::unique_ptr<PartitionTable> table = buildPartitionTable(result.partitions, &negativeSkipped);
  if (negativeSkipped) {
    util::ILogger::getLogger()->warning(
        "PartitionService::processPartitionResponse Ignoring negative partition ids in the partition table.");
  }
  switch (checkPartitionTable(*table)) {
    case TableCheck::kEmpty:
      return false;
    case TableCheck::kNotContiguous: {
      std::ostringstream out;
      out << "PartitionService::processPartitionResponse Refusing the partition table: its " << table->size()
          << " partition ids are not 0 to " << table->size() - 1 << " (the largest is "
          << table->rbegin()->first << "). Keeping the partition table in use.";
      util::ILogger::getLogger()->warning(out.str());
      return false;
    }
    case TableCheck::kUsable:
      break;
  }
  const int32_t count = static_cast<int32_t>(table->size());
  std::unique_ptr<PartitionTable> previous;
  {
    util::LockGuard guard(lock_);
    previous = std::move(partitions_);
    partitions_ = std::move(table);
    partitionCount_ = count;
  }
  return true;
}

bool PartitionService::getInitialPartitions() {
  const std::vector<Member> members = clientContext_.getClusterService().getMemberList();
  for (const Member& member : members) {
    bool installed = false;
    try {
      std::unique_ptr<protocol::ClientMessage> reply = getPartitionsFrom(member.getAddress());
      installed = reply && processPartitionResponse(*reply);
    } catch (exception::IException& e) {
      // A member that crashed and is still listed must not stop the start while another one can answer.
      std::ostringstream out;
      out << "PartitionService::getInitialPartitions Could not get the partition table from "
          << member.getAddress() << ", asking the next member => " << e.what();
      util::ILogger::getLogger()->warning(out.str());
    }
    if (installed) {
      util::ILogger* logger = util::ILogger::getLogger();
      if (logger->isFinestEnabled()) {
        std::ostringstream out;
        out << "PartitionService::getInitialPartitions Got " << static_cast<int32_t>(partitionCount_)
            << " initial partitions successfully.";
        logger->finest(out.str());
      }
      return true;
    }
  }
  util::ILogger::getLogger()->severe("PartitionService::getInitialPartitions Cannot get initial partitions!");
  return false;
}

void PartitionService::refreshPartitions() {
  if (!updating_.compareAndSet(false, true)) {
    return;
  }
  try {
    std::unique_ptr<Address> master = clientContext_.getClusterService().getMasterAddress();
    std::unique_ptr<protocol::ClientMessage> reply =
        master ? getPartitionsFrom(*master) : getPartitionsFrom();
    if (reply) {
      processPartitionResponse(*reply);
    }
  } catch (exception::IException& e) {
    util::ILogger::getLogger()->finest(std::string("Exception in partitionService::refreshPartitions ") +
                                       e.what());
  } catch (...) {
    util::ILogger::getLogger()->finest("Unkown exception in partitionService::refreshPartitions ");
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void PartitionService::staticRunListener(util::ThreadArgs& args) {
  static_cast<PartitionService*>(args.firstArg)->runListener(args.currentThread);
}

bool PartitionService::waitOutRefreshGap(int64_t lastRefreshEnd) {
  for (;;) {
    const int64_t left =
        lastRefreshEnd + static_cast<int64_t>(minimumRefreshGapMillis_) - util::monotonicTimeMillis();
    if (left <= 0) {
      return true;
    }
    // The wakeups meanwhile stay raised: they are one refresh, taken once the gap has passed.
    if (refreshRequested_.pause(left) == util::CoalescingSignal::Wake::kClosed) {
      return false;
    }
  }
}

void PartitionService::runListener(util::Thread* /* currentThread */) {
  LifecycleService& lifecycleService = clientContext_.getLifecycleService();
  bool refreshed = false;
  int64_t lastRefreshEnd = 0;
  while (lifecycleService.isRunning()) {
    try {
      if (refreshed && !waitOutRefreshGap(lastRefreshEnd)) {
        break;
      }
      // The periodic refresh stays its interval after the last one, the gap included.
      const int64_t intervalMillis = static_cast<int64_t>(refreshIntervalSeconds_) * 1000;
      const int64_t waitMillis =
          refreshed ? lastRefreshEnd + intervalMillis - util::monotonicTimeMillis() : intervalMillis;
      // The wait takes the wakeups before the refresh begins: one during the refresh asks for the next.
      const util::CoalescingSignal::Wake wake = refreshRequested_.waitFor(waitMillis);
      if (wake == util::CoalescingSignal::Wake::kClosed || !lifecycleService.isRunning()) {
        break;
      }
      refreshPartitions();
      refreshed = true;
      lastRefreshEnd = util::monotonicTimeMillis();
    } catch (exception::IException& e) {
      util::ILogger::getLogger()->warning(std::string("PartitionService::runListener") + e.what());
    } catch (util::ThreadCancelled&) {
      // Shut-down cancels the thread so that a sleep in the middle of a refresh (a retry wait) ends at
      // once: that is the normal end, not a failure.
      if (lifecycleService.isRunning()) {
        throw;
      }
      return;
    }
  }
}

}  // namespace spi
}  // namespace client
}  // namespace korvane
