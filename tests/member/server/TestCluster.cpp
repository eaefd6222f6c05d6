// Cluster state and controls.
#include "member/server/TestCluster.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/Lockstep.h"
#include "member/server/MemberConnection.h"
#include "member/server/MemberServer.h"
#include "member/server/Scheduler.h"
#include "member/server/Script.h"
#include "member/service/AtomicLongService.h"
#include "member/service/ClientService.h"
#include "member/service/CountDownLatchService.h"
#include "member/service/ListService.h"
#include "member/service/LockService.h"
#include "member/service/MapService.h"
#include "member/service/MapStore.h"
#include "member/service/RingbufferService.h"
#include "member/service/MultiMapService.h"
#include "member/service/MultiMapStore.h"
#include "member/service/QueueService.h"
#include "member/service/SemaphoreService.h"
#include "member/service/SetService.h"
#include "member/service/SetStore.h"
#include "member/service/TransactionService.h"
#include "member/service/TransactionStore.h"
#include "member/service/TxnCollectionsService.h"
#include "member/wire/Murmur3.h"

namespace korvane {
namespace testmember {

namespace {
// Holds the shared state of a cluster whose members run in one process: a slot per member, an
// owner index per partition, and the registrations that hear of changes. Control calls follow one
// path: under mu_ they pick the server or edit the slot, they release the lock to start, stop or
// broadcast, and where the member list changes they lock again to record it. Slots are never
// erased, so indexes and server pointers stay good after the lock is released. Members exist after
// construction but are listed and own partitions only after start().
constexpr int kMemberAdded = 1;
constexpr int kMemberRemoved = 2;
// Numbered separately from the two above: these go into operationType of the attribute event, not
// into eventType.
constexpr int kAttributePut = 1;
constexpr int kAttributeRemove = 2;
}  // namespace

// Builds the servers without starting them. Until start() each slot is unlisted and each partition
// has owner -1.
TestCluster::TestCluster(ClusterOptions options)
    : options_(std::move(options)),
      script_(new Script()),
      lockstep_(new Lockstep()),
      maps_(new MapStore()),
      sets_(new SetStore()),
      transactions_(new TransactionStore()),
      ringbuffers_(new RingbufferStore()),
      multiMaps_(new MultiMapStore()),
      scheduler_(new Scheduler()),
      dispatcher_(new Dispatcher(*this)) {
  // Zero partitions is refused because keys are mapped modulo this count. Zero members is
  // accepted: the table then has no owners until addMember() brings one.
  if (options_.partitionCount <= 0) throw std::invalid_argument("partition count must be positive");
  if (options_.members < 0) throw std::invalid_argument("member count must not be negative");
  std::random_device rd;
  char prefix[16];
  // Eight hex digits and the terminator need 9 of the 16 bytes. The random prefix keeps uuids of
  // separate clusters apart, as each counter starts from zero.
  std::snprintf(prefix, sizeof(prefix), "%08x", static_cast<unsigned>(rd()));
  uuidPrefix_ = prefix;
  installClientService(*dispatcher_);
  installMapService(*dispatcher_);
  installSetService(*dispatcher_);
  installLockService(*dispatcher_);
  installSemaphoreService(*dispatcher_);
  installCountDownLatchService(*dispatcher_);
  installAtomicLongService(*dispatcher_);
  installTransactionService(*dispatcher_);
  installRingbufferService(*dispatcher_);
  installMultiMapService(*dispatcher_);
  // Built here and not in the initializer list: the field is declared ahead of scheduler_, so at
  // its turn there the scheduler would not exist yet.
  queues_.reset(new QueueService(*scheduler_));
  lists_.reset(new ListService());
  installQueueService(*dispatcher_);
  installListService(*dispatcher_);
  installTxnCollectionsService(*dispatcher_);
  owners_.assign(static_cast<size_t>(options_.partitionCount), -1);
  for (int i = 0; i < options_.members; ++i) {
    // With firstPort 6000, members 0, 1 and 2 get 6000, 6001 and 6002. Zero is passed on
    // unchanged, since adding the index would turn "ephemeral" into ports 1, 2 and so on.
    int port = options_.firstPort == 0 ? 0 : options_.firstPort + i;
    Slot s;
    // The uuid is empty for now; start() assigns it.
    s.server.reset(new MemberServer(*this, i, options_.host, port, ""));
    slots_.push_back(std::move(s));
  }
}

// Threads have to be joined before the fields they use are destroyed.
TestCluster::~TestCluster() { shutdown(); }

namespace {
// Spreads the counter over the uuid groups, with fixed digits 4 and 8 for version and variant.
// Prefix 0a1b2c3d and n = 0x1001 give 0a1b2c3d-0000-4001-8001-000000001001. The last group carries
// the whole counter, so it alone keeps the results of one cluster distinct.
std::string makeUuid(const std::string& prefix, uint64_t n) {
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%s-%04x-4%03x-8%03x-%012llx", prefix.c_str(),
                static_cast<unsigned>((n >> 24) & 0xffff), static_cast<unsigned>((n >> 12) & 0xfff),
                static_cast<unsigned>(n & 0xfff), static_cast<unsigned long long>(n));
  return buf;
}
}  // namespace

void TestCluster::start() {
  std::vector<MemberServer*> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Slot& s : slots_) {
      // Set before the server starts, so that no client can meet a member without a uuid.
      s.server->setUuid(makeUuid(uuidPrefix_, ++uuidCounter_));
      servers.push_back(s.server.get());
    }
  }
  // Runs without mu_, because member code calls back into methods such as memberList() that take
  // it, and the mutex is not recursive.
  for (MemberServer* s : servers) s->start();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Listing waits until the last start() has returned. If one throws, no member is listed and no
    // partition gets an owner. The initial members are not announced.
    for (Slot& s : slots_) s.listed = true;
    rebalanceLocked();
  }
  started_ = true;
}

void TestCluster::shutdown() {
  std::vector<MemberServer*> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Slot& s : slots_) servers.push_back(s.server.get());
  }
  // The lock is free here: stop() joins threads that may be waiting for mu_.
  for (MemberServer* s : servers) s->stop();
  lockstep_->clear();
  // The scheduler goes before the queues are cleared, because its tasks may point into them. The
  // stores are emptied only once the members have stopped.
  scheduler_->shutdown();
  maps_->clear();
  sets_->clear();
  transactions_->clear();
  ringbuffers_->clear();
  multiMaps_->clear();
  queues_->clear();
  lists_->clear();
  registrations_.clear();
}

// The caller holds mu_, as slots_ may grow in addMember(). With three slots 0 to 2 pass and 3
// throws; a removed member still passes.
void TestCluster::checkIndex(int member) const {
  if (member < 0 || static_cast<size_t>(member) >= slots_.size()) {
    throw std::out_of_range("no member with index " + std::to_string(member));
  }
}

int TestCluster::memberCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(slots_.size());
}

Address TestCluster::address(int member) const {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  return slots_[static_cast<size_t>(member)].server->address();
}

int TestCluster::port(int member) const { return address(member).port; }

std::string TestCluster::uuid(int member) const {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  return slots_[static_cast<size_t>(member)].server->uuid();
}

bool TestCluster::isListed(int member) const {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  return slots_[static_cast<size_t>(member)].listed;
}

// Independent of isListed(): after stopMemberUnnoticed() a member is listed but not running.
bool TestCluster::isRunning(int member) const {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  return slots_[static_cast<size_t>(member)].server->running();
}

std::vector<int> TestCluster::listedMembers() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].listed) out.push_back(static_cast<int>(i));
  }
  return out;
}

// The caller holds mu_ and has checked the index. It also serves unlisted slots, which the removal
// event of a stopped member needs.
MemberInfo TestCluster::infoLocked(int member) const {
  const Slot& s = slots_[static_cast<size_t>(member)];
  MemberInfo m;
  m.address = s.server->address();
  m.uuid = s.server->uuid();
  m.attributes = s.attributes;
  return m;
}

std::vector<MemberInfo> TestCluster::memberList() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<MemberInfo> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].listed) out.push_back(infoLocked(static_cast<int>(i)));
  }
  return out;
}

// The caller holds mu_. With members 0 and 2 listed, five partitions get owners 0, 2, 0, 2, 0. The
// table is rebuilt from scratch, so earlier movePartition() calls are lost. The empty case is
// split off to avoid a modulo by zero.
void TestCluster::rebalanceLocked() {
  std::vector<int> listed;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].listed) listed.push_back(static_cast<int>(i));
  }
  for (size_t p = 0; p < owners_.size(); ++p) {
    owners_[p] = listed.empty() ? -1 : listed[p % listed.size()];
  }
}

// Call without mu_. The event is encoded under the lock but broadcast after it. In list mode both
// arguments go unused and the current list is sent, so the caller must have updated the listed
// flag already.
void TestCluster::announceMember(int member, int eventType) {
  PayloadWriter w;
  MembershipUpdates updates;
  {
    std::lock_guard<std::mutex> lock(mu_);
    updates = updates_;
    if (updates == MembershipUpdates::kMemberEvents) {
      codec::MemberEvent e;
      e.member = infoLocked(member);
      e.eventType = eventType;
      e.encode(w);
    }
  }
  if (updates == MembershipUpdates::kMemberEvents) {
    registrations_.broadcast(codec::MemberEvent::kType, w.bytes());
  } else {
    pushMemberList();
  }
}

void TestCluster::stopMember(int member) {
  MemberServer* s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    s = slots_[static_cast<size_t>(member)].server.get();
  }
  s->stop();
  bool wasListed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Read and cleared under one lock, so a repeated or concurrent stop announces the removal
    // once. After stopMemberUnnoticed() the flag is still set, which is how the late announcement
    // comes about.
    wasListed = slots_[static_cast<size_t>(member)].listed;
    slots_[static_cast<size_t>(member)].listed = false;
    rebalanceLocked();
  }
  if (wasListed) announceMember(member, kMemberRemoved);
}

void TestCluster::stopMemberUnnoticed(int member) {
  MemberServer* s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    s = slots_[static_cast<size_t>(member)].server.get();
  }
  // The slot and owners_ stay untouched, so memberList() and partitionTable() go on naming the
  // closed member.
  s->stop();
}

void TestCluster::startMember(int member) {
  MemberServer* s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    s = slots_[static_cast<size_t>(member)].server.get();
    // A running member keeps its uuid and nothing is announced.
    if (s->running()) return;
    // Changed before the sockets open, so clients never reach the restarted member under its
    // former uuid.
    s->setUuid(makeUuid(uuidPrefix_, ++uuidCounter_));
  }
  s->start();
  {
    std::lock_guard<std::mutex> lock(mu_);
    slots_[static_cast<size_t>(member)].listed = true;
    rebalanceLocked();
  }
  announceMember(member, kMemberAdded);
}

// Only the server's pause flag changes; the member stays listed and keeps its partitions.
void TestCluster::pauseMember(int member) {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  slots_[static_cast<size_t>(member)].server->setPaused(true);
}

void TestCluster::resumeMember(int member) {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  slots_[static_cast<size_t>(member)].server->setPaused(false);
}

// The caller holds mu_. With firstPort 6000 and servers on 6000 to 6002 the result is 6003; with
// no slots it is 6000. Removed members count too, which leaves their ports free for a restart.
int TestCluster::nextPort() const {
  if (options_.firstPort == 0) return 0;
  int highest = options_.firstPort - 1;
  for (const Slot& s : slots_) highest = std::max(highest, s.server->address().port);
  return highest + 1;
}

int TestCluster::addMember() {
  int index;
  MemberServer* s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    index = static_cast<int>(slots_.size());
    Slot slot;
    slot.server.reset(
        new MemberServer(*this, index, options_.host, nextPort(), makeUuid(uuidPrefix_, ++uuidCounter_)));
    // Points at the server itself, so it survives the move into slots_ and later growth of the
    // vector.
    s = slot.server.get();
    // Stored unlisted before the start, which reserves the index: a second addMember() meanwhile
    // gets the next one. If the start throws, the slot remains, unlisted.
    slots_.push_back(std::move(slot));
  }
  s->start();
  {
    std::lock_guard<std::mutex> lock(mu_);
    slots_[static_cast<size_t>(index)].listed = true;
    rebalanceLocked();
  }
  announceMember(index, kMemberAdded);
  return index;
}

void TestCluster::removeMember(int member) {
  MemberServer* s;
  bool wasListed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    s = slots_[static_cast<size_t>(member)].server.get();
    wasListed = slots_[static_cast<size_t>(member)].listed;
  }
  // A member already off the list skips the announcement and is only stopped.
  if (wasListed) {
    // The removal goes out while the member's own sockets are still open.
    MembershipUpdates updates;
    {
      std::lock_guard<std::mutex> lock(mu_);
      updates = updates_;
    }
    if (updates == MembershipUpdates::kMemberEvents) {
      // Comes before the lock below, since announceMember() takes mu_ itself.
      announceMember(member, kMemberRemoved);
      std::lock_guard<std::mutex> lock(mu_);
      slots_[static_cast<size_t>(member)].listed = false;
      rebalanceLocked();
    } else {
      {
        std::lock_guard<std::mutex> lock(mu_);
        // In list mode the flag must be cleared first: the list is built from the listed slots and
        // would otherwise still contain the leaving member.
        slots_[static_cast<size_t>(member)].listed = false;
        rebalanceLocked();
      }
      pushMemberList();
    }
  }
  s->stop();
}

int TestCluster::partitionCount() const { return options_.partitionCount; }

int TestCluster::partitionOwner(int32_t partitionId) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Unlike movePartition(), an unknown partition does not throw; it gives -1, the same as one
  // without an owner.
  if (partitionId < 0 || static_cast<size_t>(partitionId) >= owners_.size()) return -1;
  return owners_[static_cast<size_t>(partitionId)];
}

// The index is not checked: an unknown member gives an empty result, and -1 gives the partitions
// without an owner.
std::vector<int32_t> TestCluster::partitionsOf(int member) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int32_t> out;
  for (size_t p = 0; p < owners_.size(); ++p) {
    if (owners_[p] == member) out.push_back(static_cast<int32_t>(p));
  }
  return out;
}

void TestCluster::movePartition(int32_t partitionId, int member) {
  std::lock_guard<std::mutex> lock(mu_);
  checkIndex(member);
  if (partitionId < 0 || static_cast<size_t>(partitionId) >= owners_.size()) {
    throw std::out_of_range("no partition " + std::to_string(partitionId));
  }
  // Holds until the next membership change rebalances. The target must exist but need not be
  // listed; if it is not, partitionTable() shows the partition under no member.
  owners_[static_cast<size_t>(partitionId)] = member;
}

// Needs no lock, as the options do not change after construction.
int32_t TestCluster::partitionIdOf(const Bytes& key) const {
  return partitionIdForHash(partitionHash(key), options_.partitionCount);
}

// One row per listed member, even when it owns nothing: with three partitions spread over four
// members, the last row is empty. Partitions without an owner appear in no row.
std::vector<std::pair<Address, std::vector<int32_t>>> TestCluster::partitionTable() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::pair<Address, std::vector<int32_t>>> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].listed) continue;
    std::vector<int32_t> ids;
    for (size_t p = 0; p < owners_.size(); ++p) {
      if (owners_[p] == static_cast<int>(i)) ids.push_back(static_cast<int32_t>(p));
    }
    out.emplace_back(slots_[i].server->address(), std::move(ids));
  }
  return out;
}

// Replaces the value in place or appends the pair, so attributes keep their insertion order. The
// event goes out in either membership update mode, even when the value is the same as before.
void TestCluster::setMemberAttribute(int member, const std::string& key, const std::string& value) {
  codec::MemberAttributeChangeEvent e;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    auto& attrs = slots_[static_cast<size_t>(member)].attributes;
    bool found = false;
    for (auto& kv : attrs) {
      if (kv.first == key) {
        kv.second = value;
        found = true;
      }
    }
    if (!found) attrs.emplace_back(key, value);
    e.uuid = slots_[static_cast<size_t>(member)].server->uuid();
  }
  e.key = key;
  e.operationType = kAttributePut;
  e.value = value;
  PayloadWriter w;
  e.encode(w);
  registrations_.broadcast(codec::MemberAttributeChangeEvent::kType, w.bytes());
}

void TestCluster::removeMemberAttribute(int member, const std::string& key) {
  codec::MemberAttributeChangeEvent e;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    auto& attrs = slots_[static_cast<size_t>(member)].attributes;
    // erase() returns the element after the removed one, so the iterator advances by itself only
    // when nothing was erased. The event is sent even if the key was absent.
    for (auto it = attrs.begin(); it != attrs.end();) it = it->first == key ? attrs.erase(it) : it + 1;
    e.uuid = slots_[static_cast<size_t>(member)].server->uuid();
  }
  e.key = key;
  e.operationType = kAttributeRemove;
  PayloadWriter w;
  e.encode(w);
  registrations_.broadcast(codec::MemberAttributeChangeEvent::kType, w.bytes());
}

void TestCluster::setMembershipUpdates(MembershipUpdates updates) {
  std::lock_guard<std::mutex> lock(mu_);
  updates_ = updates;
}

// Call without mu_: memberList() takes it.
void TestCluster::pushMemberList() {
  codec::MemberListEvent e;
  e.members = memberList();
  PayloadWriter w;
  e.encode(w);
  registrations_.broadcast(codec::MemberListEvent::kType, w.bytes());
}

// Connection ids come from one counter for the whole cluster, so the first match is the only one.
// The shared pointer keeps the connection alive for the caller even if its member drops it
// meanwhile.
std::shared_ptr<MemberConnection> TestCluster::findConnection(int connectionId) const {
  std::vector<MemberServer*> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Slot& s : slots_) servers.push_back(s.server.get());
  }
  for (MemberServer* s : servers) {
    for (auto& c : s->connections()) {
      if (c->id() == connectionId) return c;
    }
  }
  return nullptr;
}

// Servers are asked one after another without mu_, so the result is not a snapshot of one instant.
std::vector<ConnectionInfo> TestCluster::connections() const {
  std::vector<MemberServer*> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Slot& s : slots_) servers.push_back(s.server.get());
  }
  std::vector<ConnectionInfo> out;
  for (MemberServer* s : servers) {
    for (auto& c : s->connections()) {
      out.push_back(
          ConnectionInfo{c->id(), c->memberIndex(), c->authenticated(), c->isOwner(), c->clientUuid()});
    }
  }
  return out;
}

void TestCluster::closeConnection(int connectionId) {
  // An id that is no longer known is ignored.
  if (auto c = findConnection(connectionId)) c->close();
}

void TestCluster::resetConnection(int connectionId) {
  if (auto c = findConnection(connectionId)) c->reset();
}

void TestCluster::setReading(int connectionId, bool reading) {
  if (auto c = findConnection(connectionId)) c->setReading(reading);
}

void TestCluster::closeMemberConnections(int member) {
  MemberServer* s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    checkIndex(member);
    s = slots_[static_cast<size_t>(member)].server.get();
  }
  // Only present connections close; the member keeps its list entry and partitions, and clients
  // may connect again.
  for (auto& c : s->connections()) c->close();
}

bool TestCluster::sendToConnection(int connectionId, const Frame& frame) {
  auto c = findConnection(connectionId);
  // False for an unknown id as well as for a failed send.
  return c && c->send(frame);
}

bool TestCluster::sendBytesToConnection(int connectionId, const Bytes& bytes) {
  auto c = findConnection(connectionId);
  return c && c->sendBytes(bytes);
}

std::vector<RegistrationInfo> TestCluster::membershipRegistrations() const { return registrations_.list(); }

// Takes mu_, so code already holding it, as in startMember(), calls makeUuid() directly.
std::string TestCluster::newUuid() {
  std::lock_guard<std::mutex> lock(mu_);
  return makeUuid(uuidPrefix_, ++uuidCounter_);
}

std::string TestCluster::addMembershipRegistration(const std::shared_ptr<MemberConnection>& connection,
                                                   int64_t correlationId) {
  std::string id = newUuid();
  registrations_.add(connection, correlationId, id);
  return id;
}

// Call without mu_: connections() takes it.
void TestCluster::onConnectionClosed(const MemberConnection& connection) {
  registrations_.removeConnection(connection.id());
  // A client whose last connection closed is gone: what it held must not wedge the clients after it. The
  // closing connection is marked closed first, so of two last connections closing at once at least one
  // finds none left.
  const std::string client = connection.clientUuid();
  // Without a client uuid there is no client whose holdings could be released.
  if (client.empty()) return;
  // Looks across all members: a client that lost one member but still has a connection to another
  // keeps what it holds.
  for (const ConnectionInfo& c : connections()) {
    if (c.clientUuid == client) return;
  }
  // Two last connections closing together can both get here, so the hooks may run twice for one
  // client.
  hooks_.clientGone(client);
}

}  // namespace testmember
}  // namespace korvane
