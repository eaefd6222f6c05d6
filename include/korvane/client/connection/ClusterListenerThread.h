// Runs the owner connection on "kv.clusterListenerThread": connects, keeps the member list, follows events.
#ifndef KORVANE_CLIENT_CONNECTION_CLUSTERLISTENERTHREAD_H_
#define KORVANE_CLIENT_CONNECTION_CLUSTERLISTENERTHREAD_H_

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/Member.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/protocol/codec/ClientAddMembershipListenerCodec.h"
#include "korvane/util/AtomicBoolean.h"
#include "korvane/util/CountDownLatch.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace util {
class Thread;
struct ThreadArgs;
}  // namespace util
namespace client {
namespace spi {
class ClientContext;
}
namespace connection {

class ClusterListenerThreadTestPeer;
class Connection;

// Embedded in the cluster service. Only its own thread reads and writes the owner connection, the member
// list and the registration state; `stop` may come from the thread shutting the client down.
class ClusterListenerThread : public protocol::codec::ClientAddMembershipListenerCodec::AbstractEventHandler {
 public:
  explicit ClusterListenerThread(spi::ClientContext& clientContext);
  // Deletes the thread object (joining a thread that was never joined).
  ~ClusterListenerThread() override;

  ClusterListenerThread(const ClusterListenerThread&) = delete;
  ClusterListenerThread& operator=(const ClusterListenerThread&) = delete;

  // Takes the thread object over, deleting a different one held before.
  void setThread(util::Thread* thread);
  // Thread entry: `run` of the ClusterListenerThread given as the first argument.
  static void staticRun(util::ThreadArgs& args);
  // The loop. Counts the start latch down on every way out, so `ClusterService::start` never waits for
  // a thread that has ended.
  void run(util::Thread* currentThread);
  // Cancels the thread, closes and drops the owner connection (its blocking read then fails), then joins
  // the thread. Any thread but the cluster thread itself.
  void stop();

  // Opened after the first completed registration or a failed connect; `ClusterService::start` waits on it.
  util::CountDownLatch& getStartLatch() { return startLatch_; }
  // Read after the latch opened: whether a member list was loaded.
  bool isStartedSuccessfully() const { return isStartedSuccessfully_; }
  // How long the membership registration, and any one frame of the owner connection, may take: the
  // heartbeat time-out.
  int64_t getRegistrationWaitMillis();

  // The member addresses and the configured ones, greatest first, each once.
  std::set<Address, addressComparator> getSocketAddresses();
  // The configured addresses, or 127.0.0.1:5701 when none are configured.
  std::vector<Address> getConfigAddresses();
  // The members' addresses, in list order.
  std::vector<Address> getClusterAddresses();

  // Event handlers, called by `handle` on the cluster thread.
  void handleMember(const Member& member, const int32_t& eventType) override;
  void handleMemberList(const std::vector<Member>& members) override;
  void handleMemberAttributeChange(const std::string& uuid, const std::string& key,
                                   const int32_t& operationType, std::unique_ptr<std::string> value) override;

 private:
  friend class ClusterListenerThreadTestPeer;

  void loadInitialMemberList();
  // Before the first start: the registration is part of the owner connection's attempt, so that a member
  // that cannot complete it counts as a failed attempt. Throws what the registration threw.
  void registerOnNewOwner(const boost::shared_ptr<Connection>& connection, util::Thread& currentThread);
  void dropFailedRegistration(const boost::shared_ptr<Connection>& connection, util::Thread& currentThread,
                              const std::string& failure);
  void listenMembershipEvents();
  void memberAdded(const Member& member);
  void memberRemoved(const Member& member);
  // The events between the previous list (by uuid; null: none) and the current one, all sharing the
  // current list.
  std::vector<MembershipEvent> detectMembershipEvents(
      std::unique_ptr<std::map<std::string, Member> > previous);
  // The view from the whole list.
  void updateMembersRef();
  // The view from the whole list, then the INFO line of the members.
  void applyMemberListChanges();
  // As `applyMemberListChanges` after a change of the list at that host and port alone (a member appended or
  // taken out): the view changes there only, without a sort of the list.
  void applyMemberChange(const Address& address);
  void logMembers();
  void fireMembershipEvents(const std::vector<MembershipEvent>& events);
  // The list, to be changed: itself, or a copy of it (with room for `growth` more members) that replaces it
  // when an event still holds it.
  std::vector<Member>& changeableMembers(size_t growth);
  // The list as events hold it: shared with the thread until it changes; while any such holder lasts, a
  // change makes a new list.
  SharedMemberList lendMembers();
  // A copy of the owner connection, taken under its lock.
  boost::shared_ptr<Connection> getClusterConnection();
  // Closes and drops the owner connection when no other thread is doing so; returns whether this call did.
  bool closeClusterConnection();

  util::CountDownLatch startLatch_;
  // Also read by a start whose wait on the latch timed out.
  util::AtomicBoolean isStartedSuccessfully_;
  spi::ClientContext& clientContext_;
  util::Mutex clusterConnectionLock_;
  boost::shared_ptr<Connection> clusterConnection_ KORVANE_GUARDED_BY(clusterConnectionLock_);
  util::AtomicBoolean deletingConnection_;
  // The member list and how many of the lists lent to events still exist: while none does, nobody else
  // sees the list, and a member added goes on its end in place instead of into a copy.
  struct MemberList {
    std::vector<Member> members;
    std::atomic<int> lent{0};
  };
  // In the order the cluster sent it. Changed in place while not lent, else replaced by a changed copy, so
  // that events keep the list of their change.
  std::shared_ptr<MemberList> members_;
  // Whether the cluster service's view is the one `updateMembersRef` would make of `members_` (false after a
  // member list that brought no event), so that a single change may be applied to it alone.
  bool viewFollowsList_;
  std::unique_ptr<util::Thread> thread_;
  bool memberListReceived_;
  bool registrationReplied_;
};

}  // namespace connection
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONNECTION_CLUSTERLISTENERTHREAD_H_
