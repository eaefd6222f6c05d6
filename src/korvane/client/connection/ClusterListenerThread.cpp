// The owner connection's thread: connect, register for membership events, follow them, reconnect on loss.
#include "korvane/client/connection/ClusterListenerThread.h"

#include <exception>
#include <string>
#include <utility>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/ClientProperties.h"
#include "korvane/client/ClientProperty.h"
#include "korvane/client/LifecycleEvent.h"
#include "korvane/client/MemberAttributeEvent.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/ErrorCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/client/spi/LifecycleService.h"
#include "korvane/client/spi/PartitionService.h"
#include "korvane/client/spi/ServerListenerService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/IOUtil.h"
#include "korvane/util/LockGuard.h"
#include "korvane/util/Thread.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace connection {

namespace {

const int kRegistrationReplyType = 104;
const int kDefaultRegistrationWaitSeconds = 60;

// Opens the start latch however the thread ends, so the client's start never waits for an ended thread.
class LatchOnExit {
 public:
  explicit LatchOnExit(util::CountDownLatch& latch) : latch_(latch) {}
  ~LatchOnExit() { latch_.countDown(); }

 private:
  util::CountDownLatch& latch_;
};

}  // namespace

ClusterListenerThread::ClusterListenerThread(spi::ClientContext& clientContext)
    : startLatch_(1),
      isStartedSuccessfully_(false),
      clientContext_(clientContext),
      deletingConnection_(false),
      members_(std::make_shared<MemberList>()),
      viewFollowsList_(true),
      memberListReceived_(false),
      registrationReplied_(false) {}

ClusterListenerThread::~ClusterListenerThread() {
  // As `stop`: cancelled before the close, so the thread cannot keep a connection it stores meanwhile.
  if (thread_) {
    thread_->cancel();
  }
  closeClusterConnection();
  thread_.reset();
}

void ClusterListenerThread::setThread(util::Thread* thread) {
  if (thread != thread_.get()) {
    thread_.reset(thread);
  }
}

void ClusterListenerThread::staticRun(util::ThreadArgs& args) {
  static_cast<ClusterListenerThread*>(args.firstArg)->run(args.currentThread);
}

boost::shared_ptr<Connection> ClusterListenerThread::getClusterConnection() {
  util::LockGuard guard(clusterConnectionLock_);
  return clusterConnection_;
}

bool ClusterListenerThread::closeClusterConnection() {
  if (!deletingConnection_.compareAndSet(false, true)) {
    return false;
  }
  boost::shared_ptr<Connection> connection;
  {
    util::LockGuard guard(clusterConnectionLock_);
    connection.swap(clusterConnection_);
  }
  util::IOUtil::closeResource(connection.get());
  deletingConnection_ = false;
  return static_cast<bool>(connection);
}

void ClusterListenerThread::run(util::Thread* currentThread) {
  LatchOnExit latchOnExit(startLatch_);
  spi::LifecycleService& lifecycleService = clientContext_.getLifecycleService();
  std::unique_ptr<Address> previousOwner;
  while (lifecycleService.isRunning() && !currentThread->isCancelled()) {
    bool registered = false;
    if (!getClusterConnection()) {
      std::string failure;
      try {
        // Until the client has started, a member that cannot complete the registration is a failed attempt:
        // the attempt limit and period end the start instead of reconnecting for as long as it lives.
        const bool starting = !isStartedSuccessfully_;
        spi::ClusterService::OwnerCheck check;
        if (starting) {
          check = [this, currentThread](const boost::shared_ptr<Connection>& connection) {
            registerOnNewOwner(connection, *currentThread);
          };
        }
        boost::shared_ptr<Connection> connection =
            clientContext_.getClusterService().connectToOne(previousOwner.get(), check);
        registered = starting;
        previousOwner.reset(new Address(connection->getRemoteEndpoint()));
        {
          util::LockGuard guard(clusterConnectionLock_);
          clusterConnection_ = connection;
        }
        // `stop` cancels before it closes: a connection stored after its close is closed here.
        if (currentThread->isCancelled()) {
          closeClusterConnection();
          return;
        }
      } catch (exception::IException& e) {
        failure = e.what();
      } catch (std::exception& e) {
        failure = e.what();
      }
      if (!failure.empty() || !getClusterConnection()) {
        if (currentThread->isCancelled()) {
          // Stopped while connecting: nothing failed.
          return;
        }
        util::ILogger::getLogger()->severe("Error while connecting to cluster! =>" + failure);
        isStartedSuccessfully_ = false;
        startLatch_.countDown();
        return;
      }
    }
    std::string failure;
    try {
      if (!registered) {
        memberListReceived_ = false;
        registrationReplied_ = false;
        loadInitialMemberList();
      }
      spi::ServerListenerService& listenerService = clientContext_.getServerListenerService();
      listenerService.triggerFailedListeners();
      ConnectionManager& connectionManager = clientContext_.getConnectionManager();
      if (!connectionManager.isSmartRouting()) {
        // Every request goes to the owner member: the registrations lost with the previous one are made
        // again there before any request may bring about an event.
        const int64_t waitMillis = getRegistrationWaitMillis();
        if (!listenerService.reRegisterLostListeners(waitMillis, getClusterConnection())) {
          util::ILogger::getLogger()->warning(
              "ClusterListenerThread: listener registrations made again were not all answered within " +
              std::to_string(waitMillis) + " ms; requests go on");
        }
      }
      connectionManager.getOwnerConnectionFuture().markReady(getClusterConnection());
      isStartedSuccessfully_ = true;
      startLatch_.countDown();
      listenMembershipEvents();
    } catch (exception::IException& e) {
      failure = std::string("Error while listening cluster events! -> ") + e.what();
    } catch (std::exception& e) {
      // A listener's own failure must not end the thread that keeps the member list.
      failure = std::string("Error while listening cluster events! -> ") + e.what();
    }
    if (!failure.empty()) {
      if (lifecycleService.isRunning()) {
        util::ILogger::getLogger()->warning(failure);
      }
      clientContext_.getConnectionManager().onCloseOwnerConnection();
      if (closeClusterConnection()) {
        try {
          lifecycleService.fireLifecycleEvent(LifecycleEvent(LifecycleEvent::CLIENT_DISCONNECTED));
        } catch (exception::IException& e) {
          util::ILogger::getLogger()->warning(
              std::string("ClusterListenerThread: a lifecycle listener failed: ") + e.what());
        } catch (std::exception& e) {
          util::ILogger::getLogger()->warning(
              std::string("ClusterListenerThread: a lifecycle listener failed: ") + e.what());
        }
      }
    }
    currentThread->interruptibleSleep(1);
  }
}

void ClusterListenerThread::stop() {
  // Cancelled first, so a connection the thread stores after the close below is closed by the thread.
  if (thread_) {
    thread_->cancel();
  }
  closeClusterConnection();
  if (thread_) {
    thread_->join();
  }
}

void ClusterListenerThread::registerOnNewOwner(const boost::shared_ptr<Connection>& connection,
                                               util::Thread& currentThread) {
  {
    util::LockGuard guard(clusterConnectionLock_);
    clusterConnection_ = connection;
  }
  try {
    // `stop` cancels before it closes: a connection stored after its close must not be read.
    if (currentThread.isCancelled()) {
      throw exception::IOException("ClusterListenerThread::loadInitialMemberList",
                                   "The client is shutting down");
    }
    memberListReceived_ = false;
    registrationReplied_ = false;
    loadInitialMemberList();
  } catch (exception::IException& e) {
    dropFailedRegistration(connection, currentThread, e.what());
    throw;
  } catch (std::exception& e) {
    // A membership listener's own failure: still a failed attempt, not the end of the thread.
    dropFailedRegistration(connection, currentThread, e.what());
    throw exception::IException("ClusterListenerThread::loadInitialMemberList", e.what());
  }
}

void ClusterListenerThread::dropFailedRegistration(const boost::shared_ptr<Connection>& connection,
                                                   util::Thread& currentThread, const std::string& failure) {
  if (!currentThread.isCancelled()) {
    util::ILogger::getLogger()->warning("Error while listening cluster events! -> " + failure);
  }
  // The attempt loop lets the connection go; this thread must not keep it.
  util::LockGuard guard(clusterConnectionLock_);
  if (clusterConnection_ == connection) {
    clusterConnection_.reset();
  }
}

int64_t ClusterListenerThread::getRegistrationWaitMillis() {
  int waitSeconds = clientContext_.getClientProperties().getHeartbeatTimeout().getInteger();
  if (waitSeconds <= 0 || waitSeconds > 86400) {
    waitSeconds = kDefaultRegistrationWaitSeconds;
  }
  return static_cast<int64_t>(waitSeconds) * 1000;
}

void ClusterListenerThread::loadInitialMemberList() {
  boost::shared_ptr<Connection> connection = getClusterConnection();
  if (!connection) {
    throw exception::IOException("ClusterListenerThread::loadInitialMemberList", "No owner connection");
  }
  std::unique_ptr<protocol::ClientMessage> request =
      protocol::codec::ClientAddMembershipListenerCodec::RequestParameters::encode(false);
  request->setCorrelationId(clientContext_.getConnectionManager().getNextCallId());
  connection->writeBlocking(*request);
  // The registration is bounded like the liveness of any connection: a member that never completes it
  // is given up and the owner connection made anew.
  const int64_t deadline = util::monotonicTimeMillis() + getRegistrationWaitMillis();
  while (!memberListReceived_ || !registrationReplied_) {
    const int64_t left = deadline - util::monotonicTimeMillis();
    if (left <= 0) {
      throw exception::IOException("ClusterListenerThread::loadInitialMemberList",
                                   "Timed out waiting for the membership registration");
    }
    std::unique_ptr<protocol::ClientMessage> message = connection->readBlocking(static_cast<int>(left));
    const int type = message->getMessageType();
    if (type == kRegistrationReplyType) {
      protocol::codec::ClientAddMembershipListenerCodec::ResponseParameters reply =
          protocol::codec::ClientAddMembershipListenerCodec::ResponseParameters::decode(*message);
      setRegistrationId(reply.response);
      registrationReplied_ = true;
    } else if (type == protocol::codec::ErrorCodec::TYPE) {
      protocol::codec::ErrorCodec error = protocol::codec::ErrorCodec::decode(*message);
      throw exception::IException("ClusterListenerThread::loadInitialMemberList",
                                  "Membership registration failed: " + error.toString());
    } else {
      handle(std::move(message));
    }
  }
}

void ClusterListenerThread::listenMembershipEvents() {
  spi::LifecycleService& lifecycleService = clientContext_.getLifecycleService();
  boost::shared_ptr<Connection> connection = getClusterConnection();
  if (!connection) {
    throw exception::IOException("ClusterListenerThread::listenMembershipEvents", "No owner connection");
  }
  // Events may be far apart, but a frame once begun must complete within the heartbeat time-out, as on every
  // connection: a member stalled in a frame would otherwise hold this thread, and the member list, for ever.
  const int frameTimeoutMillis = static_cast<int>(getRegistrationWaitMillis());
  while (lifecycleService.isRunning()) {
    std::unique_ptr<protocol::ClientMessage> message = connection->readBlocking(-1, frameTimeoutMillis);
    if (!lifecycleService.isRunning()) {
      return;
    }
    handle(std::move(message));
  }
}

void ClusterListenerThread::handleMember(const Member& member, const int32_t& eventType) {
  if (eventType == MembershipEvent::MEMBER_ADDED) {
    memberAdded(member);
  } else if (eventType == MembershipEvent::MEMBER_REMOVED) {
    memberRemoved(member);
  } else {
    char message[50];
    util::snprintf(message, sizeof(message), "Unknown event type :%d", static_cast<int>(eventType));
    util::ILogger::getLogger()->warning(message);
  }
  clientContext_.getPartitionService().wakeup();
}

void ClusterListenerThread::memberAdded(const Member& member) {
  // The list grows in place, unless an event of an earlier change still holds it.
  changeableMembers(1).push_back(member);
  applyMemberChange(member.getAddress());
  clientContext_.getClusterService().fireMembershipEvent(
      MembershipEvent(clientContext_.getCluster(), member, MembershipEvent::MEMBER_ADDED, lendMembers()));
}

void ClusterListenerThread::memberRemoved(const Member& member) {
  std::vector<Member>& members = changeableMembers(0);
  for (std::vector<Member>::iterator it = members.begin(); it != members.end(); ++it) {
    if (*it == member) {
      members.erase(it);
      break;
    }
  }
  applyMemberChange(member.getAddress());
  clientContext_.getConnectionManager().removeEndpoint(member.getAddress());
  clientContext_.getClusterService().fireMembershipEvent(
      MembershipEvent(clientContext_.getCluster(), member, MembershipEvent::MEMBER_REMOVED, lendMembers()));
}

std::vector<Member>& ClusterListenerThread::changeableMembers(size_t growth) {
  // Acquire: what the threads that held the lent lists read of it came before their return.
  if (members_->lent.load(std::memory_order_acquire) != 0) {
    std::shared_ptr<MemberList> copy = std::make_shared<MemberList>();
    copy->members.reserve(members_->members.size() + growth);
    copy->members.assign(members_->members.begin(), members_->members.end());
    members_ = std::move(copy);
  }
  return members_->members;
}

SharedMemberList ClusterListenerThread::lendMembers() {
  std::shared_ptr<MemberList> list = members_;
  list->lent.fetch_add(1, std::memory_order_relaxed);
  // A shared pointer that cannot be made calls its deleter: the lending is undone.
  return SharedMemberList(&list->members, [list](const std::vector<Member>*) {
    list->lent.fetch_sub(1, std::memory_order_release);
  });
}

void ClusterListenerThread::handleMemberList(const std::vector<Member>& newMembers) {
  std::unique_ptr<std::map<std::string, Member> > previous;
  if (!members_->members.empty()) {
    previous.reset(new std::map<std::string, Member>());
    for (const Member& member : members_->members) {
      (*previous)[member.getUuid()] = member;
    }
  }
  // Copies of the decoded members share their state: the list is decoded once.
  std::shared_ptr<MemberList> list = std::make_shared<MemberList>();
  list->members = newMembers;
  members_ = std::move(list);
  std::vector<MembershipEvent> events = detectMembershipEvents(std::move(previous));
  if (!events.empty()) {
    applyMemberListChanges();
  } else {
    // The same members by uuid, yet perhaps not by address or order: the view stays as it was.
    viewFollowsList_ = false;
  }
  fireMembershipEvents(events);
  memberListReceived_ = true;
}

std::vector<MembershipEvent> ClusterListenerThread::detectMembershipEvents(
    std::unique_ptr<std::map<std::string, Member> > previous) {
  std::vector<MembershipEvent> events;
  Cluster& cluster = clientContext_.getCluster();
  const std::vector<Member>& members = members_->members;
  // The events of one change share one list.
  const SharedMemberList lent = lendMembers();
  // One allocation for the events, however many.
  events.reserve(members.size() + (previous ? previous->size() : 0));
  if (!previous) {
    for (const Member& member : members) {
      events.push_back(MembershipEvent(cluster, member, MembershipEvent::MEMBER_ADDED, lent));
    }
    return events;
  }
  for (const Member& member : members) {
    std::map<std::string, Member>::iterator found = previous->find(member.getUuid());
    if (found == previous->end()) {
      events.push_back(MembershipEvent(cluster, member, MembershipEvent::MEMBER_ADDED, lent));
    } else {
      previous->erase(found);
    }
  }
  if (previous->empty()) {
    return events;
  }
  // The addresses that stay, looked up once per removed member rather than by a walk of the list.
  struct ExactlyBefore {
    // Ordered like the view, then by the type byte: equal exactly when Address::operator== holds.
    bool operator()(const Address& left, const Address& right) const {
      const addressComparator before;
      if (before(left, right)) {
        return true;
      }
      return !before(right, left) && left.getType() < right.getType();
    }
  };
  std::set<Address, ExactlyBefore> staying;
  for (const Member& member : members) {
    staying.insert(member.getAddress());
  }
  for (std::map<std::string, Member>::const_iterator it = previous->begin(); it != previous->end(); ++it) {
    events.push_back(MembershipEvent(cluster, it->second, MembershipEvent::MEMBER_REMOVED, lent));
    if (staying.count(it->second.getAddress()) == 0) {
      clientContext_.getConnectionManager().removeEndpoint(it->second.getAddress());
    }
  }
  return events;
}

void ClusterListenerThread::handleMemberAttributeChange(const std::string& uuid, const std::string& key,
                                                        const int32_t& operationType,
                                                        std::unique_ptr<std::string> value) {
  if (operationType != MemberAttributeEvent::PUT && operationType != MemberAttributeEvent::REMOVE) {
    bool known = false;
    for (const Member& member : members_->members) {
      known = known || member.getUuid() == uuid;
    }
    if (known) {
      char message[50];
      util::snprintf(message, sizeof(message), "Not a known OperationType: %d",
                     static_cast<int>(operationType));
      throw exception::IllegalArgumentException("Member::updateAttribute", message);
    }
    return;
  }
  const std::string valueText = value ? *value : std::string();
  // Only the changed member gets a state of its own; the others stay shared with the previous list.
  std::shared_ptr<MemberList> members = std::make_shared<MemberList>();
  members->members = members_->members;
  const Member* changed = nullptr;
  for (Member& member : members->members) {
    if (member.getUuid() == uuid) {
      if (operationType == MemberAttributeEvent::PUT) {
        member.setAttribute(key, valueText);
      } else {
        member.removeAttribute(key);
      }
      changed = &member;
    }
  }
  if (changed == nullptr) {
    return;
  }
  const Member member = *changed;
  members_ = std::move(members);
  updateMembersRef();
  clientContext_.getClusterService().fireMemberAttributeEvent(
      MemberAttributeEvent(clientContext_.getCluster(), member,
                           static_cast<MemberAttributeEvent::MemberAttributeOperationType>(operationType),
                           key, valueText, lendMembers()));
}

void ClusterListenerThread::updateMembersRef() {
  clientContext_.getClusterService().setMembers(members_->members);
  viewFollowsList_ = true;
}

void ClusterListenerThread::applyMemberListChanges() {
  updateMembersRef();
  logMembers();
}

void ClusterListenerThread::applyMemberChange(const Address& address) {
  if (!viewFollowsList_) {
    applyMemberListChanges();
    return;
  }
  // The view files the last member of the list under each host and port; only this one's can have changed.
  const addressComparator before;
  const std::vector<Member>& members = members_->members;
  const Member* last = nullptr;
  for (std::vector<Member>::const_reverse_iterator it = members.rbegin(); it != members.rend(); ++it) {
    if (!before(it->getAddress(), address) && !before(address, it->getAddress())) {
      last = &*it;
      break;
    }
  }
  clientContext_.getClusterService().setMember(address, last);
  logMembers();
}

void ClusterListenerThread::logMembers() {
  util::ILogger* logger = util::ILogger::getLogger();
  // The text lists every member: not built for a line that is not printed.
  if (logger->isEnabled(util::INFO)) {
    logger->info(clientContext_.getClusterService().membersString());
  }
}

void ClusterListenerThread::fireMembershipEvents(const std::vector<MembershipEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    clientContext_.getClusterService().fireMembershipEvent(events[i]);
  }
}

std::set<Address, addressComparator> ClusterListenerThread::getSocketAddresses() {
  std::set<Address, addressComparator> addresses;
  const std::vector<Address> clusterAddresses = getClusterAddresses();
  addresses.insert(clusterAddresses.begin(), clusterAddresses.end());
  const std::vector<Address> configAddresses = getConfigAddresses();
  addresses.insert(configAddresses.begin(), configAddresses.end());
  return addresses;
}

std::vector<Address> ClusterListenerThread::getConfigAddresses() {
  const std::set<Address, addressComparator>& configured = clientContext_.getClientConfig().getAddresses();
  std::vector<Address> addresses(configured.begin(), configured.end());
  if (addresses.empty()) {
    addresses.push_back(Address("127.0.0.1", 5701));
  }
  return addresses;
}

std::vector<Address> ClusterListenerThread::getClusterAddresses() {
  std::vector<Address> addresses;
  addresses.reserve(members_->members.size());
  for (const Member& member : members_->members) {
    addresses.push_back(member.getAddress());
  }
  return addresses;
}

}  // namespace connection
}  // namespace client
}  // namespace korvane
