// The client's member view, membership listeners and the owner-connection attempt loop.
#include "korvane/client/spi/ClusterService.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>
#include <utility>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/Cluster.h"
#include "korvane/client/InitialMembershipEvent.h"
#include "korvane/client/InitialMembershipListener.h"
#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/MemberAttributeEvent.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/LifecycleService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/UserCode.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace spi {

namespace {

const char* membershipListenerFailed() { return "[ClusterService] A membership listener failed: "; }

// A failing listener neither stops the others nor reaches the cluster thread.
template <typename Call>
void callListener(Call&& call) {
  util::callUserCodeOrWarn("MembershipListener", call, membershipListenerFailed);
}

// Beyond the thread's own time-outs: its listener calls and scheduling on a loaded machine.
const int64_t kStartWaitMarginMillis = 10000;
// Stands in for a configured connection time-out of zero or less when the start wait is worked
// out.
const int kDefaultConnectionTimeoutMillis = 5000;

template <typename Listener>
void dispatch(Listener* listener, const MembershipEvent& event) {
  // Only joins and departures are passed on here; attribute changes go through
  // fireMemberAttributeEvent, and other types are ignored.
  switch (event.getEventType()) {
    case MembershipEvent::MEMBER_ADDED:
      callListener([&] { listener->memberAdded(event); });
      break;
    case MembershipEvent::MEMBER_REMOVED:
      callListener([&] { listener->memberRemoved(event); });
      break;
    default:
      break;
  }
}

// Lets getMemberSnapshot return a list even before the first view arrives, so its callers
// dereference the result without a null check.
SharedMemberList emptyMemberList() {
  // Never destroyed: threads may ask for the view while the process exits.
  static const SharedMemberList* const kEmpty =
      new SharedMemberList(std::make_shared<const std::vector<Member> >());
  return *kEmpty;
}

// In a view ordered by addressComparator: the first member not before the address (host and port).
std::vector<Member>::const_iterator lowerBoundByAddress(const std::vector<Member>& members,
                                                        const Address& address) {
  // The binary search is valid only because setMembers sorts, and setMember inserts, by this same
  // comparator.
  const addressComparator before;
  return std::lower_bound(
      members.begin(), members.end(), address,
      [&before](const Member& member, const Address& key) { return before(member.getAddress(), key); });
}

// Whether `at` (a lower bound of the address) is the member filed under the address.
bool isFiledAt(const std::vector<Member>& members, std::vector<Member>::const_iterator at,
               const Address& address) {
  // A lower bound never sorts before the address, so if the address does not sort before it
  // either, the two are equal. With A and C filed, looking up B lands on C; B sorts before C, so B
  // is not filed.
  return at != members.end() && !addressComparator()(address, at->getAddress());
}

// The member filed under the address; end when none.
std::vector<Member>::const_iterator findByAddress(const std::vector<Member>& members,
                                                  const Address& address) {
  const std::vector<Member>::const_iterator at = lowerBoundByAddress(members, address);
  return isFiledAt(members, at, address) ? at : members.end();
}

// Lets go of an owner connection that was made but is not used: the holder drops it and it is closed.
void abandonOwnerConnection(connection::ConnectionManager& connectionManager,
                            const boost::shared_ptr<connection::Connection>& ownerConnection) {
  connectionManager.onCloseOwnerConnection();
  ownerConnection->close();
}

}  // namespace

ClusterService::ClusterService(ClientContext& clientContext)
    : clientContext_(clientContext), clusterThread_(clientContext) {}

// Fills the listener sets, starts the cluster thread and blocks until that thread reports how its
// first connection went. It returns false if the thread did not start, did not report in time or
// reported a failure, and initial listeners are told of the members only on success.
bool ClusterService::start() {
  ClientConfig& config = clientContext_.getClientConfig();
  {
    // The listeners are in place before the thread starts, so its first events reach them. The
    // lock is let go before the wait below, because firing an event takes the same lock and would
    // otherwise block the thread being waited for.
    util::LockGuard guard(listenerLock_);
    listeners_.insert(config.getMembershipListeners().begin(), config.getMembershipListeners().end());
    initialListeners_.insert(config.getInitialMembershipListeners().begin(),
                             config.getInitialMembershipListeners().end());
  }
  util::Thread* thread = new util::Thread("kv.clusterListenerThread",
                                          connection::ClusterListenerThread::staticRun, &clusterThread_);
  clusterThread_.setThread(thread);
  if (!thread->isStarted()) {
    // Nobody would count the latch down; the thread logged why.
    return false;
  }
  // The thread counts the latch down however it ends; the limit guards against one that never ends.
  const int64_t waitMillis = startWaitMillis(
      config.getConnectionAttemptLimit(), config.getAttemptPeriod(), config.getConnectionTimeout(),
      clusterThread_.getRegistrationWaitMillis(), config.getAddresses().size());
  if (!clusterThread_.getStartLatch().awaitMillis(waitMillis)) {
    std::ostringstream out;
    out << "ClusterService::start: no owner connection and member list within " << waitMillis << " ms";
    util::ILogger::getLogger()->severe(out.str());
    return false;
  }
  // The latch only says that the thread has finished trying; whether it succeeded is a separate
  // flag, read after the latch opens.
  if (!clusterThread_.isStartedSuccessfully()) {
    return false;
  }
  initMembershipListeners();
  return true;
}

void ClusterService::shutdown() { clusterThread_.stop(); }

// Upper bound for the attempts made by connectToOne. With a limit of 2, a period of 3000, a
// time-out of 5000, no registration wait and one address, there are 3 passes of 3000 + 10000 ms,
// and with the margin of 10000 the wait is 49000 ms.
int64_t ClusterService::startWaitMillis(int attemptLimit, int attemptPeriodMillis,
                                        int connectionTimeoutMillis, int64_t registrationWaitMillis,
                                        size_t addressCount) {
  // One more than the limit, because connectToOne compares its counter after a pass: a limit of 2
  // makes passes with the counter at 0, 1 and 2. The sums are done in long double so that large
  // settings cannot overflow an integer.
  const long double passes = static_cast<long double>(attemptLimit > 0 ? attemptLimit : 0) + 1;
  const long double connectMillis =
      connectionTimeoutMillis > 0 ? connectionTimeoutMillis : kDefaultConnectionTimeoutMillis;
  // Connect and authentication each take up to the connection time-out.
  const long double candidateMillis =
      2 * connectMillis + static_cast<long double>(registrationWaitMillis > 0 ? registrationWaitMillis : 0);
  // An empty address list still counts as one candidate.
  const long double candidates = static_cast<long double>(addressCount > 0 ? addressCount : 1);
  const long double passMillis = static_cast<long double>(attemptPeriodMillis > 0 ? attemptPeriodMillis : 0) +
                                 candidates * candidateMillis;
  const long double total = passes * passMillis + kStartWaitMarginMillis;
  // Absurd settings still give a finite wait.
  const long double kMaxMillis = 1e15L;
  // Capped before the cast, since converting a value beyond the range of int64_t is undefined.
  return static_cast<int64_t>(total < kMaxMillis ? total : kMaxMillis);
}

// Goes through the candidate addresses in passes and returns the first connection that is made,
// passes the check and has its connected event fired. Both previousOwner and check may be empty.
// It does not return null: shut-down and running out of passes are reported as
// IllegalStateException.
boost::shared_ptr<connection::Connection> ClusterService::connectToOne(const Address* previousOwner,
                                                                       const OwnerCheck& check) {
  ClientConfig& config = clientContext_.getClientConfig();
  connection::ConnectionManager& connectionManager = clientContext_.getConnectionManager();
  util::ILogger* logger = util::ILogger::getLogger();
  const int attemptLimit = config.getConnectionAttemptLimit();
  int passCounter = 0;
  // Keeps the latest failure for the final exception; when there was no candidate to try, it stays
  // as constructed.
  exception::IException lastFailure;
  while (true) {
    if (logger->isFinestEnabled()) {
      std::ostringstream out;
      out << " Trying to connect to owner node " << passCounter << ". attempt ";
      logger->finest(out.str());
    }
    const time_t passStart = std::time(nullptr);
    // Asked for again in each pass, so addresses that became known during the wait are tried too.
    std::set<Address, addressComparator> candidates = clusterThread_.getSocketAddresses();
    // The previous owner joins only a list that has other candidates, and as this is a set it is
    // not tried twice when already there. With an empty list the pass tries nothing and goes on to
    // the limit check and the wait.
    if (previousOwner != nullptr && !candidates.empty()) {
      candidates.insert(*previousOwner);
    }
    for (const Address& candidate : candidates) {
      // Tested before each candidate and outside the try block, so this exception leaves the loop
      // instead of being logged as one more failed address.
      if (!clientContext_.getLifecycleService().isRunning()) {
        // Shutting down: no further connection is made.
        throw exception::IllegalStateException("ClusterService", "The client is shutting down.");
      }
      boost::shared_ptr<connection::Connection> ownerConnection;
      try {
        ownerConnection = connectionManager.createOwnerConnection(candidate);
        // Inside the try block, so a check that throws an IException gives the connection up and
        // moves on to the next candidate.
        if (check) {
          check(ownerConnection);
        }
        // Fired before the connection is handed over; if this throws, the connection is abandoned
        // like one that failed its check.
        clientContext_.getLifecycleService().fireLifecycleEvent(
            LifecycleEvent(LifecycleEvent::CLIENT_CONNECTED));
        return ownerConnection;
      } catch (exception::IException& e) {
        // Null when createOwnerConnection itself threw, in which case there is nothing to close.
        if (ownerConnection) {
          abandonOwnerConnection(connectionManager, ownerConnection);
        }
        lastFailure = e;
        std::ostringstream out;
        out << "IO error  during initial connection to " << candidate << " for owner connection =>"
            << e.what();
        logger->warning(out.str());
      } catch (...) {
        // Anything else (a listener's std::exception, cancellation) ends the attempts, but the new
        // connection must not stay open and held.
        if (ownerConnection) {
          abandonOwnerConnection(connectionManager, ownerConnection);
        }
        throw;
      }
    }
    // Tested after the pass, so a limit of 0 still gives one full pass.
    if (passCounter >= attemptLimit) {
      throw exception::IllegalStateException(
          "ClusterService",
          std::string("Unable to connect to any address in the config! =>") + lastFailure.what());
    }
    ++passCounter;
    const int64_t elapsedSeconds = static_cast<int64_t>(std::time(nullptr) - passStart);
    // The time spent in the pass counts towards the period, in whole seconds. With a period of
    // 3000, a pass of 2 s leaves 1000 ms to sleep, and one of 4 s gives -1000, so the next pass
    // starts at once.
    const int64_t remainingMillis = static_cast<int64_t>(config.getAttemptPeriod()) - 1000 * elapsedSeconds;
    std::ostringstream out;
    out << "Unable to get alive cluster connection, try in "
        << static_cast<double>(remainingMillis > 0 ? remainingMillis : 0) << " ms later, attempt "
        << passCounter << " of " << attemptLimit << ".";
    logger->warning(out.str());
    if (remainingMillis > 0) {
      util::sleepmillis(remainingMillis);
    }
  }
}

// Replaces the whole view. The new list is sorted and thinned before the lock is taken, so readers
// wait only for a pointer swap, and those holding the old list keep it unchanged.
void ClusterService::setMembers(const std::vector<Member>& members) {
  // A sorted list rather than a map: lookups by address search it, and readers share it as it is.
  std::shared_ptr<std::vector<Member> > view = std::make_shared<std::vector<Member> >(members);
  const addressComparator before;
  // Stable, so members with the same address stay in the order received; the rule below that the
  // last one wins depends on it.
  std::stable_sort(view->begin(), view->end(), [&before](const Member& left, const Member& right) {
    return before(left.getAddress(), right.getAddress());
  });
  // Of a run of members with one host and port, the last one received stays.
  size_t kept = 0;
  // Compacts in place; kept never passes i, so no unread member is overwritten. For A1, A2, B with
  // A1 and A2 at one address, A1 is skipped, A2 goes to slot 0 and B to slot 1, and the list is
  // cut to 2.
  for (size_t i = 0; i < view->size(); ++i) {
    // After the sort the next member cannot come before this one, so "not before the next" means
    // equal addresses.
    const bool replacedByNext =
        i + 1 < view->size() && !before((*view)[i].getAddress(), (*view)[i + 1].getAddress());
    if (!replacedByNext) {
      (*view)[kept++] = (*view)[i];
    }
  }
  view->resize(kept);
  // Declared outside the locked block, so that if this was the last reference, the old list is
  // destroyed after the lock is released.
  SharedMemberList previous;
  {
    util::LockGuard guard(membersLock_);
    previous.swap(members_);
    members_ = std::move(view);
  }
}

// Adds or replaces the member filed under the address, or removes it when member is null. A member
// passed in must carry that same address, or the view loses the order its searches rely on.
void ClusterService::setMember(const Address& address, const Member* member) {
  // Read without holding the lock while the new view is built: only this thread replaces the view.
  const SharedMemberList current = getMemberSnapshot();
  const std::vector<Member>::const_iterator at = lowerBoundByAddress(*current, address);
  const bool filed = isFiledAt(*current, at, address);
  // A new list is built instead of changing the current one, because readers may be going through
  // that one without a lock.
  std::shared_ptr<std::vector<Member> > view = std::make_shared<std::vector<Member> >();
  view->reserve(current->size() + 1);
  view->insert(view->end(), current->begin(), at);
  if (member != nullptr) {
    view->push_back(*member);
  }
  // A filed member is stepped over, otherwise nothing is. From A, C: setting B gives A, B, C;
  // setting C gives A and the new C; null for C leaves A; null for B changes nothing.
  view->insert(view->end(), filed ? at + 1 : at, current->end());
  SharedMemberList previous;
  {
    util::LockGuard guard(membersLock_);
    previous.swap(members_);
    members_ = std::move(view);
  }
}

// The lock covers only the copying of the pointer. The returned list is never changed afterwards,
// so callers may go through it at leisure, though it may no longer be the current one.
SharedMemberList ClusterService::getMemberSnapshot() {
  {
    util::LockGuard guard(membersLock_);
    if (members_) {
      return members_;
    }
  }
  return emptyMemberList();
}

// Searches from front to back, as the view is ordered by address and not by uuid. The result is
// the caller's own copy, or null when no member has the uuid.
std::unique_ptr<Member> ClusterService::getMember(const std::string& uuid) {
  const SharedMemberList members = getMemberSnapshot();
  for (const Member& member : *members) {
    if (member.getUuid() == uuid) {
      return std::unique_ptr<Member>(new Member(member));
    }
  }
  return std::unique_ptr<Member>();
}

Member ClusterService::getMember(const Address& address) {
  const SharedMemberList members = getMemberSnapshot();
  std::vector<Member>::const_iterator found = findByAddress(*members, address);
  // An unknown address gives a default-constructed Member, not an error; isMemberExists tells the
  // two cases apart.
  return found == members->end() ? Member() : *found;
}

// Copies the whole list; getMemberSnapshot shares it without copying.
std::vector<Member> ClusterService::getMemberList() { return *getMemberSnapshot(); }

std::string ClusterService::membersString() {
  const SharedMemberList members = getMemberSnapshot();
  // Sized first, so that the text of a long list takes one allocation. Each line is
  // the member's text form, "Member[Address[host:port]]".
  const std::string head = "\nMembers [" + std::to_string(members->size()) + "]  {\n";
  // The 2 is for the closing brace and newline. The literal in the loop holds the fixed characters
  // of a line, so only the host and the port digits are added to it.
  size_t size = head.size() + 2;
  for (const Member& member : *members) {
    size += std::strlen("\tMember[Address[:]]\n") + member.getAddress().getHost().size() +
            std::to_string(member.getAddress().getPort()).size();
  }
  std::string text;
  text.reserve(size);
  text += head;
  for (const Member& member : *members) {
    text += "\tMember[Address[";
    text += member.getAddress().getHost();
    text += ':';
    text += std::to_string(member.getAddress().getPort());
    text += "]]\n";
  }
  text += "}\n";
  return text;
}

// A copy that the caller owns, or null while the view is empty.
std::unique_ptr<Address> ClusterService::getMasterAddress() {
  const SharedMemberList members = getMemberSnapshot();
  if (members->empty()) {
    return std::unique_ptr<Address>();
  }
  return std::unique_ptr<Address>(new Address(members->front().getAddress()));
}

bool ClusterService::isMemberExists(const Address& address) {
  const SharedMemberList members = getMemberSnapshot();
  return findByAddress(*members, address) != members->end();
}

void ClusterService::fireMembershipEvent(const MembershipEvent& membershipEvent) {
  // Held during the listener calls, so once removeMembershipListener has returned on another
  // thread, that listener is not called any more. A slow listener holds up the ones after it and
  // whoever wants to add or remove one.
  util::LockGuard guard(listenerLock_);
  for (MembershipListener* listener : listeners_) {
    dispatch(listener, membershipEvent);
  }
  for (InitialMembershipListener* listener : initialListeners_) {
    dispatch(listener, membershipEvent);
  }
}

void ClusterService::fireMemberAttributeEvent(const MemberAttributeEvent& membershipEvent) {
  util::LockGuard guard(listenerLock_);
  for (MembershipListener* listener : listeners_) {
    callListener([&] { listener->memberAttributeChanged(membershipEvent); });
  }
  for (InitialMembershipListener* listener : initialListeners_) {
    callListener([&] { listener->memberAttributeChanged(membershipEvent); });
  }
}

// Only the pointer is kept, so the listener must stay alive until it is removed. It hears of later
// events and is not told of the members already there.
void ClusterService::addMembershipListener(MembershipListener* listener) {
  util::LockGuard guard(listenerLock_);
  listeners_.insert(listener);
}

void ClusterService::addMembershipListener(InitialMembershipListener* listener) {
  util::LockGuard guard(listenerLock_);
  Cluster& cluster = clientContext_.getCluster();
  InitialMembershipEvent event(cluster, cluster.getMemberSnapshot());
  // Called directly and not through callListener, so an exception reaches the caller and the
  // listener is not added. The lock is held from here to the insertion, so no event is sent out
  // between the first list and the registration.
  listener->membersInitialized(event);
  initialListeners_.insert(listener);
}

// False means that the listener was not registered.
bool ClusterService::removeMembershipListener(MembershipListener* listener) {
  util::LockGuard guard(listenerLock_);
  return listeners_.erase(listener) == 1;
}

bool ClusterService::removeMembershipListener(InitialMembershipListener* listener) {
  util::LockGuard guard(listenerLock_);
  return initialListeners_.erase(listener) == 1;
}

void ClusterService::initMembershipListeners() {
  util::LockGuard guard(listenerLock_);
  Cluster& cluster = clientContext_.getCluster();
  // Built once, so the listeners called below are given one and the same member list.
  InitialMembershipEvent event(cluster, cluster.getMemberSnapshot());
  for (InitialMembershipListener* listener : initialListeners_) {
    callListener([&] { listener->membersInitialized(event); });
  }
}

}  // namespace spi
}  // namespace client
}  // namespace korvane
