// The map proxy's key operations: each is one request to the owner of the key's partition.
#include "korvane/client/proxy/IMapImpl.h"

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/MapContainsKeyCodec.h"
#include "korvane/client/protocol/codec/MapDeleteCodec.h"
#include "korvane/client/protocol/codec/MapEvictCodec.h"
#include "korvane/client/protocol/codec/MapForceUnlockCodec.h"
#include "korvane/client/protocol/codec/MapGetCodec.h"
#include "korvane/client/protocol/codec/MapGetEntryViewCodec.h"
#include "korvane/client/protocol/codec/MapIsLockedCodec.h"
#include "korvane/client/protocol/codec/MapLockCodec.h"
#include "korvane/client/protocol/codec/MapPutCodec.h"
#include "korvane/client/protocol/codec/MapPutIfAbsentCodec.h"
#include "korvane/client/protocol/codec/MapPutTransientCodec.h"
#include "korvane/client/protocol/codec/MapRemoveCodec.h"
#include "korvane/client/protocol/codec/MapRemoveIfSameCodec.h"
#include "korvane/client/protocol/codec/MapReplaceCodec.h"
#include "korvane/client/protocol/codec/MapReplaceIfSameCodec.h"
#include "korvane/client/protocol/codec/MapSetCodec.h"
#include "korvane/client/protocol/codec/MapTryLockCodec.h"
#include "korvane/client/protocol/codec/MapTryPutCodec.h"
#include "korvane/client/protocol/codec/MapTryRemoveCodec.h"
#include "korvane/client/protocol/codec/MapUnlockCodec.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;

namespace {
// ProxyImpl receives this together with the instance name. The requests below identify the map by
// getName() alone.
const char kServiceName[] = "kv:impl:mapService";
// Lease of lock(key) and of every tryLock: no lease.
const int64_t kNoLease = -1;
}  // namespace

// No partition id is kept, because each key has its own: the methods below derive it from the key
// on every call. The queue and set proxies, whose requests go to a single partition, compute
// theirs once in the constructor instead.
IMapImpl::IMapImpl(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl(kServiceName, instanceName, context) {}

// Evaluated on the calling thread while a request is being encoded, so the id sent is the caller's
// own. The key operations below send it, apart from isLocked and forceUnlock. Handing a call to a
// worker thread therefore changes the request: a lock taken on one thread and released on another
// goes out with two different ids.
int64_t IMapImpl::threadId() { return static_cast<int64_t>(util::getThreadId()); }

bool IMapImpl::containsKey(const Data& key) {
  const int partitionId = getPartitionId(key);
  // The first template argument is the type handed back, the second the codec part that reads the
  // reply. Request and response must come from the same codec, otherwise the reply would be read
  // with the wrong layout.
  return invokeAndGetResult<bool, codec::MapContainsKeyCodec::ResponseParameters>(
      codec::MapContainsKeyCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// The caller owns the returned Data. The pointer type allows null, so test it before
// dereferencing.
std::unique_ptr<IMapImpl::Data> IMapImpl::getData(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::unique_ptr<Data>, codec::MapGetCodec::ResponseParameters>(
      codec::MapGetCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Goes through the three-argument form with a ttl of 0, so both overloads send the same request
// type. Note that this default is 0, while the default lease of lock(key) is -1.
std::unique_ptr<IMapImpl::Data> IMapImpl::putData(const Data& key, const Data& value) {
  return putData(key, value, 0);
}

// The ttl is forwarded without unit conversion or range check. The cast pins it to 64 bits, since
// long has 32 bits on some platforms (64-bit Windows) and 64 on others (64-bit Linux).
std::unique_ptr<IMapImpl::Data> IMapImpl::putData(const Data& key, const Data& value, long ttl) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::unique_ptr<Data>, codec::MapPutCodec::ResponseParameters>(
      codec::MapPutCodec::RequestParameters::encode(getName(), key, value, threadId(),
                                                    static_cast<int64_t>(ttl)),
      partitionId);
}

std::unique_ptr<IMapImpl::Data> IMapImpl::removeData(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::unique_ptr<Data>, codec::MapRemoveCodec::ResponseParameters>(
      codec::MapRemoveCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Key and expected value travel in one request, so there is no gap on the client between reading
// the entry and removing it, as a getData followed by removeData would have.
bool IMapImpl::remove(const Data& key, const Data& value) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MapRemoveIfSameCodec::ResponseParameters>(
      codec::MapRemoveIfSameCodec::RequestParameters::encode(getName(), key, value, threadId()), partitionId);
}

// Uses plain invoke and returns nothing: unlike removeData, no old value is decoded for the
// caller.
void IMapImpl::deleteEntry(const Data& key) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MapDeleteCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// The timeout is the last field of the request, after the thread id; tryPut keeps the same order.
bool IMapImpl::tryRemove(const Data& key, long timeout) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MapTryRemoveCodec::ResponseParameters>(
      codec::MapTryRemoveCodec::RequestParameters::encode(getName(), key, threadId(),
                                                          static_cast<int64_t>(timeout)),
      partitionId);
}

bool IMapImpl::tryPut(const Data& key, const Data& value, long timeout) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MapTryPutCodec::ResponseParameters>(
      codec::MapTryPutCodec::RequestParameters::encode(getName(), key, value, threadId(),
                                                       static_cast<int64_t>(timeout)),
      partitionId);
}

void IMapImpl::putTransient(const Data& key, const Data& value, long ttl) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MapPutTransientCodec::RequestParameters::encode(getName(), key, value, threadId(),
                                                                static_cast<int64_t>(ttl)),
         partitionId);
}

// Hands back a value rather than a success flag, so callers must look at the pointer, not treat
// the call as a bool like tryPut.
std::unique_ptr<IMapImpl::Data> IMapImpl::putIfAbsentData(const Data& key, const Data& value, long ttl) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::unique_ptr<Data>, codec::MapPutIfAbsentCodec::ResponseParameters>(
      codec::MapPutIfAbsentCodec::RequestParameters::encode(getName(), key, value, threadId(),
                                                            static_cast<int64_t>(ttl)),
      partitionId);
}

// The expected value comes before the new one, here and in the request. Both are Data, so swapping
// them would still compile.
bool IMapImpl::replace(const Data& key, const Data& oldValue, const Data& newValue) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MapReplaceIfSameCodec::ResponseParameters>(
      codec::MapReplaceIfSameCodec::RequestParameters::encode(getName(), key, oldValue, newValue, threadId()),
      partitionId);
}

std::unique_ptr<IMapImpl::Data> IMapImpl::replaceData(const Data& key, const Data& value) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::unique_ptr<Data>, codec::MapReplaceCodec::ResponseParameters>(
      codec::MapReplaceCodec::RequestParameters::encode(getName(), key, value, threadId()), partitionId);
}

// Takes the same arguments as the three-argument putData but returns nothing, which suits callers
// that have no use for a returned value.
void IMapImpl::set(const Data& key, const Data& value, long ttl) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MapSetCodec::RequestParameters::encode(getName(), key, value, threadId(),
                                                       static_cast<int64_t>(ttl)),
         partitionId);
}

// The lease is narrowed to long and widened again in the two-argument form; -1 survives this even
// where long has 32 bits.
void IMapImpl::lock(const Data& key) { lock(key, kNoLease); }

void IMapImpl::lock(const Data& key, long leaseTime) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MapLockCodec::RequestParameters::encode(getName(), key, threadId(),
                                                        static_cast<int64_t>(leaseTime)),
         partitionId);
}

// Sends no thread id, so the request does not say who is asking: the question is about the key,
// not about the caller holding it.
bool IMapImpl::isLocked(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MapIsLockedCodec::ResponseParameters>(
      codec::MapIsLockedCodec::RequestParameters::encode(getName(), key), partitionId);
}

bool IMapImpl::tryLock(const Data& key, long timeout) {
  const int partitionId = getPartitionId(key);
  // The lease goes before the timeout, and both are 64-bit integers, so a swap would compile
  // unnoticed. For example, tryLock(key, 500) sends a lease of -1 and then a timeout of 500.
  return invokeAndGetResult<bool, codec::MapTryLockCodec::ResponseParameters>(
      codec::MapTryLockCodec::RequestParameters::encode(getName(), key, threadId(), kNoLease,
                                                        static_cast<int64_t>(timeout)),
      partitionId);
}

// Carries the id of the thread calling unlock, so call it from the thread that called lock or
// tryLock if the ids are to match.
void IMapImpl::unlock(const Data& key) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MapUnlockCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Differs from unlock in its codec and in sending no thread id, so the request is not tied to the
// thread that took the lock.
void IMapImpl::forceUnlock(const Data& key) {
  const int partitionId = getPartitionId(key);
  invoke(codec::MapForceUnlockCodec::RequestParameters::encode(getName(), key), partitionId);
}

// The view comes back in serialized form as a DataEntryView owned by the caller; as with getData,
// the pointer type allows null.
std::unique_ptr<map::DataEntryView> IMapImpl::getEntryViewData(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<std::unique_ptr<map::DataEntryView>,
                            codec::MapGetEntryViewCodec::ResponseParameters>(
      codec::MapGetEntryViewCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

// Concerns one key and so goes to that key's partition. The map-wide evictAll has no key and is
// sent without a partition id.
bool IMapImpl::evict(const Data& key) {
  const int partitionId = getPartitionId(key);
  return invokeAndGetResult<bool, codec::MapEvictCodec::ResponseParameters>(
      codec::MapEvictCodec::RequestParameters::encode(getName(), key, threadId()), partitionId);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
