// The client's view of the cluster: the member map, membership listeners and the owner-connection attempts.
#ifndef KORVANE_CLIENT_SPI_CLUSTERSERVICE_H_
#define KORVANE_CLIENT_SPI_CLUSTERSERVICE_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/Address.h"
#include "korvane/client/Member.h"
#include "korvane/client/connection/ClusterListenerThread.h"
#include "korvane/util/Mutex.h"
#include "korvane/util/ThreadAnnotations.h"

namespace korvane {
namespace client {

class InitialMembershipListener;
class MemberAttributeEvent;
class MembershipEvent;
class MembershipListener;

namespace connection {
class Connection;
}

namespace spi {

class ClientContext;

// Lock order: listener mutex, then (inside listener callbacks) the load balancer's member mutex, then the
// member mutex. The member mutex is held only to read or replace the map, never across a callback.
class ClusterService {
 public:
  explicit ClusterService(ClientContext& clientContext);

  ClusterService(const ClusterService&) = delete;
  ClusterService& operator=(const ClusterService&) = delete;

  // Files the configured membership listeners, starts "kv.clusterListenerThread" and waits until it has an
  // owner connection and the first member list (true, after membersInitialized of the initial-membership
  // listeners) or has given up (false). False also when the thread cannot be created or does not report
  // within `startWaitMillis`. On the thread that starts the client.
  bool start();
  // Closes the owner connection and stops and joins the cluster listener thread.
  void shutdown();

  // Run on each new owner connection before CLIENT_CONNECTED is fired; an IException it throws fails that
  // candidate like a failed connect.
  typedef std::function<void(const boost::shared_ptr<connection::Connection>&)> OwnerCheck;

  // The owner-connection attempt loop, on "kv.clusterListenerThread": null at start, afterwards the address
  // of the lost owner. Returns the new owner connection after firing CLIENT_CONNECTED; throws
  // IllegalStateException ("ClusterService", "Unable to connect to any address in the config! =>" + the
  // last failure's text) when every pass failed. Between passes it sleeps the rest of the attempt period.
  boost::shared_ptr<connection::Connection> connectToOne(const Address* previousOwner,
                                                         const OwnerCheck& check = OwnerCheck());

  // How long `start` waits for the cluster listener thread: every pass of `connectToOne` with each
  // configured address taking its connect, authentication and registration time-outs, plus a margin.
  static int64_t startWaitMillis(int attemptLimit, int attemptPeriodMillis, int connectionTimeoutMillis,
                                 int64_t registrationWaitMillis, size_t addressCount);

  // Makes the members the member view, as one new shared list (the old one is freed when its last holder
  // lets it go): ordered by addressComparator, of members with the same host and port the later one. On
  // "kv.clusterListenerThread".
  void setMembers(const std::vector<Member>& members);
  // Makes the member view the current one with the member filed under `address` (host and port) replaced
  // by `member`, or taken out when `member` is null: what `setMembers` gives when, of the list that gave the
  // current view, only the members with that host and port changed and `member` is now the last of them.
  // Costs a copy of the view, not a sort of the list. On "kv.clusterListenerThread", the view's one writer.
  void setMember(const Address& address, const Member* member);

  // An owned copy of the member with that uuid, null when none.
  std::unique_ptr<Member> getMember(const std::string& uuid);
  // A copy of the member filed under `address` (host and port); a default Member when none.
  Member getMember(const Address& address);
  // Copies of the members, greatest address first; empty without a view.
  std::vector<Member> getMemberList();
  // The view itself, greatest address first: a pointer copy of a list that never changes; empty, not
  // null, without a view.
  SharedMemberList getMemberSnapshot();
  // "\nMembers [n]  {\n" + "\t" + member + "\n" per member + "}\n".
  std::string membersString();
  // An owned copy of the greatest member address, null without members.
  std::unique_ptr<Address> getMasterAddress();
  // Whether a member with that host and port is in the view.
  bool isMemberExists(const Address& address);

  // Calls the filed listeners under the listener mutex: plain ones first, then initial-membership ones,
  // each in ascending pointer order. Whatever a listener throws is logged at WARNING; the others still run.
  void fireMembershipEvent(const MembershipEvent& membershipEvent);
  void fireMemberAttributeEvent(const MemberAttributeEvent& membershipEvent);

  // Borrowed listeners, each pointer filed once. The initial-membership form first calls
  // `membersInitialized` on this thread; when that throws the listener is not filed.
  void addMembershipListener(MembershipListener* listener);
  void addMembershipListener(InitialMembershipListener* listener);
  bool removeMembershipListener(MembershipListener* listener);
  bool removeMembershipListener(InitialMembershipListener* listener);

  // membersInitialized of every filed initial-membership listener, with the current members; a failing
  // listener is logged at WARNING like one of the events.
  void initMembershipListeners();

 private:
  ClientContext& clientContext_;
  connection::ClusterListenerThread clusterThread_;
  // Null until the first member list arrived.
  SharedMemberList members_ KORVANE_GUARDED_BY(membersLock_);
  std::set<MembershipListener*> listeners_ KORVANE_GUARDED_BY(listenerLock_);
  std::set<InitialMembershipListener*> initialListeners_ KORVANE_GUARDED_BY(listenerLock_);
  util::Mutex listenerLock_;
  util::Mutex membersLock_;
};

}  // namespace spi
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SPI_CLUSTERSERVICE_H_
