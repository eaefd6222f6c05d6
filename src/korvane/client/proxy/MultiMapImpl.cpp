// The multimap proxy: one request per operation, to the key's partition owner or to a random member.
#include "korvane/client/proxy/MultiMapImpl.h"

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/MultiMapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MultiMapAddEntryListenerToKeyCodec.h"
#include "korvane/client/protocol/codec/MultiMapClearCodec.h"
#include "korvane/client/protocol/codec/MultiMapContainsEntryCodec.h"
#include "korvane/client/protocol/codec/MultiMapContainsKeyCodec.h"
#include "korvane/client/protocol/codec/MultiMapContainsValueCodec.h"
#include "korvane/client/protocol/codec/MultiMapEntrySetCodec.h"
#include "korvane/client/protocol/codec/MultiMapForceUnlockCodec.h"
#include "korvane/client/protocol/codec/MultiMapGetCodec.h"
#include "korvane/client/protocol/codec/MultiMapIsLockedCodec.h"
#include "korvane/client/protocol/codec/MultiMapKeySetCodec.h"
#include "korvane/client/protocol/codec/MultiMapLockCodec.h"
#include "korvane/client/protocol/codec/MultiMapPutCodec.h"
#include "korvane/client/protocol/codec/MultiMapRemoveCodec.h"
#include "korvane/client/protocol/codec/MultiMapRemoveEntryCodec.h"
#include "korvane/client/protocol/codec/MultiMapRemoveEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MultiMapSizeCodec.h"
#include "korvane/client/protocol/codec/MultiMapTryLockCodec.h"
#include "korvane/client/protocol/codec/MultiMapUnlockCodec.h"
#include "korvane/client/protocol/codec/MultiMapValueCountCodec.h"
#include "korvane/client/protocol/codec/MultiMapValuesCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ServerListenerService.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;

namespace {
// Differs from the map proxy's service name; ProxyImpl gets it together with the instance name.
const char kServiceName[] = "kv:impl:multiMapService";
// Used by lock(key) alone. The tryLock forms send kTryLockLease instead, so changing this value
// does not affect them.
const int64_t kNoLease = -1;
// The lease of both tryLock forms: the largest 32-bit value, as the wire has always carried it.
const int64_t kTryLockLease = 2147483647;
// Passed by both addEntryListener forms, so that the map-wide and the per-key registration agree.
const bool kLocalOnly = false;
}  // namespace

// Stores no partition id: methods with a key compute it for each call, and methods without one go
// through invokeOnRandomMember or a plain invoke.
MultiMapImpl::MultiMapImpl(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl(kServiceName, instanceName, context) {}

MultiMapImpl::~MultiMapImpl() {}

// Taken on the thread that calls the proxy method, while the request is built. lock, tryLock and
// unlock all send it, so an unlock made from another thread carries a different id than the lock
// did.
int64_t MultiMapImpl::threadId() { return static_cast<int64_t>(util::getThreadId()); }

// Sends an already encoded request without a partition id and returns the response field of the
// decoded reply. Neither T nor ResponseParameters can be deduced from the argument, so callers
// spell out both, and ResponseParameters must belong to the codec that encoded the request. The
// request is moved into invoke, so it cannot be sent a second time.
template <typename T, typename ResponseParameters>
T MultiMapImpl::invokeOnRandomMember(std::unique_ptr<protocol::ClientMessage> request) {
  // The owning pointer frees the reply also when decoding throws.
  std::unique_ptr<protocol::ClientMessage> response = invoke(std::move(request));
  return ResponseParameters::decode(*response).response;
}

// Returns a bool where the map's putData returns a value, since a key here can hold several values
// and there is no single old one to hand back.
bool MultiMapImpl::put(const Data& key, const Data& value) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MultiMapPutCodec::ResponseParameters>(
      codec::MultiMapPutCodec::RequestParameters::encode(getName(), key, value, threadId()), partitionId);
}

// All values of the key come back in one vector. There is no null result to test for, unlike the
// map's getData; look at whether the vector is empty.
std::vector<MultiMapImpl::Data> MultiMapImpl::getData(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::vector<Data>, codec::MultiMapGetCodec::ResponseParameters>(
      codec::MultiMapGetCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Addresses the whole key and returns its values, whereas remove(key, value) names one pair and
// returns a bool.
std::vector<MultiMapImpl::Data> MultiMapImpl::removeData(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::vector<Data>, codec::MultiMapRemoveCodec::ResponseParameters>(
      codec::MultiMapRemoveCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// The value is sent along but the partition comes from the key alone, so all pairs of one key are
// handled in the same partition.
bool MultiMapImpl::remove(const Data& key, const Data& value) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MultiMapRemoveEntryCodec::ResponseParameters>(
      codec::MultiMapRemoveEntryCodec::RequestParameters::encode(getName(), key, value, threadId()),
      partitionId);
}

// Needs the whole multimap, so there is no key to route by. The complete result is held in memory
// once the reply is decoded.
std::vector<MultiMapImpl::Data> MultiMapImpl::keySetData() {
  return invokeOnRandomMember<std::vector<Data>, codec::MultiMapKeySetCodec::ResponseParameters>(
      codec::MultiMapKeySetCodec::RequestParameters::encode(getName()));
}

std::vector<MultiMapImpl::Data> MultiMapImpl::valuesData() {
  return invokeOnRandomMember<std::vector<Data>, codec::MultiMapValuesCodec::ResponseParameters>(
      codec::MultiMapValuesCodec::RequestParameters::encode(getName()));
}

// Comes back as a flat list of pairs, so a key with three values can be expected three times
// rather than once with a list.
std::vector<MultiMapImpl::DataEntry> MultiMapImpl::entrySetData() {
  return invokeOnRandomMember<std::vector<DataEntry>, codec::MultiMapEntrySetCodec::ResponseParameters>(
      codec::MultiMapEntrySetCodec::RequestParameters::encode(getName()));
}

bool MultiMapImpl::containsKey(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MultiMapContainsKeyCodec::ResponseParameters>(
      codec::MultiMapContainsKeyCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// With no key there is no partition to compute. If the key is known, containsEntry is the directed
// request.
bool MultiMapImpl::containsValue(const Data& value) {
  return invokeOnRandomMember<bool, codec::MultiMapContainsValueCodec::ResponseParameters>(
      codec::MultiMapContainsValueCodec::RequestParameters::encode(getName(), value));
}

bool MultiMapImpl::containsEntry(const Data& key, const Data& value) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MultiMapContainsEntryCodec::ResponseParameters>(
      codec::MultiMapContainsEntryCodec::RequestParameters::encode(getName(), key, value, threadId()),
      partitionId);
}

// A map-wide figure, in contrast to valueCount, which asks about one key and goes to that key's
// partition.
int MultiMapImpl::size() {
  return invokeOnRandomMember<int, codec::MultiMapSizeCodec::ResponseParameters>(
      codec::MultiMapSizeCodec::RequestParameters::encode(getName()));
}

void MultiMapImpl::clear() { invoke(codec::MultiMapClearCodec::RequestParameters::encode(getName())); }

int MultiMapImpl::valueCount(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<int, codec::MultiMapValueCountCodec::ResponseParameters>(
      codec::MultiMapValueCountCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Forwards to the two-argument form with a lease of -1, so there is one place that builds the lock
// request.
void MultiMapImpl::lock(const Data& key) { lock(key, kNoLease); }

// The lease is forwarded as given, without unit conversion or range check, and widened to 64 bits
// because long has 32 bits on some platforms.
void MultiMapImpl::lock(const Data& key, long leaseTime) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MultiMapLockCodec::RequestParameters::encode(getName(), key, threadId(),
                                                             static_cast<int64_t>(leaseTime)),
         partitionId);
}

// Sends no thread id, so the answer cannot depend on which thread asks.
bool MultiMapImpl::isLocked(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MultiMapIsLockedCodec::ResponseParameters>(
      codec::MultiMapIsLockedCodec::RequestParameters::encode(getName(), key), partitionId);
}

// Sends a timeout of 0 through tryLockWith.
bool MultiMapImpl::tryLock(const Data& key) { return tryLockWith(key, 0); }

bool MultiMapImpl::tryLock(const Data& key, long timeout) {
  return tryLockWith(key, static_cast<int64_t>(timeout));
}

// Shared by both tryLock forms so that they differ in nothing but the timeout. The request takes
// the lease first and the timeout second, both as 64-bit integers, so a swap would compile. For
// example, tryLock(key, 500) sends 2147483647 and then 500, while tryLock(key) sends 2147483647
// and then 0.
bool MultiMapImpl::tryLockWith(const Data& key, int64_t timeout) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MultiMapTryLockCodec::ResponseParameters>(
      codec::MultiMapTryLockCodec::RequestParameters::encode(getName(), key, threadId(), kTryLockLease,
                                                             timeout),
      partitionId);
}

// Reports no result. It must be called on the thread that took the lock for the thread ids in the
// two requests to agree.
void MultiMapImpl::unlock(const Data& key) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MultiMapUnlockCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Leaves the thread id out, which is what sets its request apart from unlock, besides the codec.
void MultiMapImpl::forceUnlock(const Data& key) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MultiMapForceUnlockCodec::RequestParameters::encode(getName(), key), partitionId);
}

// Listens to the whole multimap, so no partition is passed on. The handler is owned from the first
// line, and an exception while the codec is built frees it.
std::string MultiMapImpl::addEntryListener(impl::BaseEventHandler* handler, bool includeValue) {
  std::unique_ptr<impl::BaseEventHandler> owned(handler);
  std::unique_ptr<codec::IAddListenerCodec> addCodec(
      new codec::MultiMapAddEntryListenerCodec(getName(), includeValue, kLocalOnly));
  return registerListener(std::move(addCodec), owned.release());
}

// The key comes by value, so moving it into the codec leaves the caller's own copy intact.
std::string MultiMapImpl::addEntryListener(impl::BaseEventHandler* handler, Data key, bool includeValue) {
  std::unique_ptr<impl::BaseEventHandler> owned(handler);
  // The codec takes the key's bytes over, so the partition is taken first.
  const int partitionId = getPartitionId(key);
  std::unique_ptr<codec::IAddListenerCodec> addCodec(
      new codec::MultiMapAddEntryListenerToKeyCodec(getName(), std::move(key), includeValue, kLocalOnly));
  // The partition computed above directs the registration to the key's partition. Ownership of the
  // handler passes on in this call and not sooner, so a failure before it cannot leak the handler.
  return registerListener(std::move(addCodec), partitionId, owned.release());
}

// Works for both addEntryListener forms, since the id is all that is needed; the key of a per-key
// listener does not have to be given again.
bool MultiMapImpl::removeEntryListener(const std::string& registrationId) {
  codec::MultiMapRemoveEntryListenerCodec removeCodec(getName(), registrationId);
  return getContext().getServerListenerService().deRegisterListener(removeCodec);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
