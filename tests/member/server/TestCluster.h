// A cluster of test members in one process: shared member list, partition table, registrations and data,
// with the controls tests use (stop, start, pause, add, remove, move partitions) and the tools they query
// (journal, diagnostics, fault rules, scripting, lockstep).
#ifndef KORVANE_TESTMEMBER_SERVER_TESTCLUSTER_H_
#define KORVANE_TESTMEMBER_SERVER_TESTCLUSTER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "member/server/ClientRegistry.h"
#include "member/server/ClusterOptions.h"
#include "member/server/Diagnostics.h"
#include "member/server/EventRegistrations.h"
#include "member/server/FaultRule.h"
#include "member/server/Journal.h"
#include "member/server/ServiceHooks.h"
#include "member/wire/Frame.h"
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

class Dispatcher;
class Lockstep;
class MapStore;
class MemberConnection;
class MemberServer;
class Scheduler;
class Script;
class QueueService;
class ListService;
class SetStore;
class RingbufferStore;
class TransactionStore;
class MultiMapStore;

// How membership changes reach the membership registrations.
enum class MembershipUpdates {
  kMemberEvents,  // one event 200 (added 1 / removed 2) per change
  kMemberList,    // the whole list again, event 201
};

struct ConnectionInfo {
  int id = 0;
  int member = -1;
  bool authenticated = false;
  bool ownerConnection = false;
  std::string clientUuid;
};

// Control operations run on the test's thread, never on a member thread (a handler, an override, a scheduled
// task). Every wait inside them is bounded.
class TestCluster {
 public:
  explicit TestCluster(ClusterOptions options = ClusterOptions::defaults());
  ~TestCluster();
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;

  // Starts every member; returns once all listen. Throws std::runtime_error when a port cannot be bound.
  void start();
  // Closes every listener and connection and joins every thread. Idempotent.
  void shutdown();

  // Members by index; an index stays valid for the life of the cluster (removed members keep theirs).
  int memberCount() const;
  Address address(int member) const;
  int port(int member) const;
  std::string uuid(int member) const;
  bool isListed(int member) const;
  bool isRunning(int member) const;
  // Indexes of the members in the member list, in list order.
  std::vector<int> listedMembers() const;

  // Crash: the member's sockets close at once, then the others announce its removal.
  void stopMember(int member);
  // A crash the cluster has not noticed yet: the member's sockets close, it stays in the member list with its
  // partitions, and nothing is announced. `stopMember` announces the removal later.
  void stopMemberUnnoticed(int member);
  // Restart on the same port with a new uuid; announced as added.
  void startMember(int member);
  // Stop reading and answering (connections stay open), for heartbeat failures; and back.
  void pauseMember(int member);
  void resumeMember(int member);
  // A new member on the next port (or an ephemeral one); announced as added. Returns its index.
  int addMember();
  // Graceful leave: the removal is announced first (to every registration), then its sockets close.
  void removeMember(int member);

  // Partitions: round-robin over the listed members after every membership change.
  int partitionCount() const;
  int partitionOwner(int32_t partitionId) const;
  std::vector<int32_t> partitionsOf(int member) const;
  void movePartition(int32_t partitionId, int member);
  // Partition of a serialized key (its partition hash, modulo the count).
  int32_t partitionIdOf(const Bytes& key) const;

  // Member attributes, announced with event 202.
  void setMemberAttribute(int member, const std::string& key, const std::string& value);
  void removeMemberAttribute(int member, const std::string& key);
  void setMembershipUpdates(MembershipUpdates updates);
  // Sends the member list (event 201) to every membership registration now.
  void pushMemberList();
  // Sends any membership event (e.g. 202 with an unknown operation, 200 with an unknown event type) to every
  // membership registration.
  void broadcastMembershipEvent(uint16_t type, const Bytes& payload) {
    registrations_.broadcast(type, payload);
  }

  // Client connections of all members.
  std::vector<ConnectionInfo> connections() const;
  void closeConnection(int connectionId);
  void resetConnection(int connectionId);
  void setReading(int connectionId, bool reading);
  void closeMemberConnections(int member);
  // Writes a frame as it is (for wrong or unexpected events). False when the connection is gone.
  bool sendToConnection(int connectionId, const Frame& frame);
  // Writes raw bytes as they are, in one write (a fragment flood, a frame that never completes).
  bool sendBytesToConnection(int connectionId, const Bytes& bytes);
  std::vector<RegistrationInfo> membershipRegistrations() const;
  std::vector<AuthRecord> authentications() const { return clients_.authentications(); }

  Journal& journal() { return journal_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  FaultRules& faults() { return faults_; }
  Script& script() { return *script_; }
  Lockstep& lockstep() { return *lockstep_; }
  MapStore& maps() { return *maps_; }
  SetStore& sets() { return *sets_; }
  TransactionStore& transactions() { return *transactions_; }
  RingbufferStore& ringbuffers() { return *ringbuffers_; }
  MultiMapStore& multiMaps() { return *multiMaps_; }
  QueueService& queues() { return *queues_; }
  ListService& lists() { return *lists_; }
  const ClusterOptions& options() const { return options_; }

  // --- Used by the member's own code. ---
  Scheduler& scheduler() { return *scheduler_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  int nextConnectionId() { return nextConnectionId_++; }
  ClientRegistry& clients() { return clients_; }
  // Destroy and client-gone hooks of the services.
  ServiceHooks& hooks() { return hooks_; }
  // A fresh uuid (members, clients, registrations).
  std::string newUuid();
  std::vector<MemberInfo> memberList() const;
  std::vector<std::pair<Address, std::vector<int32_t>>> partitionTable() const;
  // Files a membership registration and returns its id.
  std::string addMembershipRegistration(const std::shared_ptr<MemberConnection>& connection,
                                        int64_t correlationId);
  void onConnectionClosed(const MemberConnection& connection);

 private:
  struct Slot {
    std::unique_ptr<MemberServer> server;
    bool listed = false;
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  MemberInfo infoLocked(int member) const;
  void rebalanceLocked();
  void checkIndex(int member) const;
  void announceMember(int member, int eventType);
  std::shared_ptr<MemberConnection> findConnection(int connectionId) const;
  int nextPort() const;

  ClusterOptions options_;
  Journal journal_;
  Diagnostics diagnostics_;
  ClientRegistry clients_{diagnostics_};
  ServiceHooks hooks_;
  EventRegistrations registrations_;
  FaultRules faults_;
  std::unique_ptr<Script> script_;
  std::unique_ptr<Lockstep> lockstep_;
  std::unique_ptr<MapStore> maps_;
  std::unique_ptr<SetStore> sets_;
  std::unique_ptr<TransactionStore> transactions_;
  std::unique_ptr<RingbufferStore> ringbuffers_;
  std::unique_ptr<MultiMapStore> multiMaps_;
  // Before the scheduler: its tasks may point into the queues.
  std::unique_ptr<QueueService> queues_;
  std::unique_ptr<ListService> lists_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::atomic<int> nextConnectionId_{1};
  std::atomic<bool> started_{false};

  mutable std::mutex mu_;
  std::vector<Slot> slots_;
  std::vector<int> owners_;  // member index per partition, -1 when none
  MembershipUpdates updates_ = MembershipUpdates::kMemberEvents;
  uint64_t uuidCounter_ = 0;
  std::string uuidPrefix_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_TESTCLUSTER_H_
