// ILock.
#include "korvane/client/ILock.h"

#include <cstdint>
#include <limits>

#include "korvane/client/protocol/codec/LockForceUnlockCodec.h"
#include "korvane/client/protocol/codec/LockGetLockCountCodec.h"
#include "korvane/client/protocol/codec/LockGetRemainingLeaseTimeCodec.h"
#include "korvane/client/protocol/codec/LockIsLockedByCurrentThreadCodec.h"
#include "korvane/client/protocol/codec/LockIsLockedCodec.h"
#include "korvane/client/protocol/codec/LockLockCodec.h"
#include "korvane/client/protocol/codec/LockTryLockCodec.h"
#include "korvane/client/protocol/codec/LockUnlockCodec.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {

namespace codec = protocol::codec;

namespace {
// Client side of a distributed lock; the lock's state is not kept here. Requests go to the one
// partition computed from the lock's name. Locking, trying, unlocking and the current-thread query
// also carry the id of the calling thread, read afresh for each call, so a lock and its unlock
// must come from the same thread to carry the same id. The other requests name only the lock.
int64_t threadId() { return static_cast<int64_t>(util::getThreadId()); }
}  // namespace

ILock::ILock(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:lockService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

ILock::~ILock() {}

// Sends -1 as the lease time, in the place where the other overload sends the caller's value.
void ILock::lock() { lock(-1); }

void ILock::lock(long leaseTime) {
  invoke(
      codec::LockLockCodec::RequestParameters::encode(getName(), static_cast<int64_t>(leaseTime), threadId()),
      partitionId_);
}

bool ILock::tryLock() { return tryLock(0); }

// This request takes the thread id, the lease and then the timeout, whereas the one in lock takes
// the lease before the thread id. All of these are int64_t, so a swapped pair would still compile.
bool ILock::tryLock(long timeout) {
  // The lease of a lock taken by tryLock is the largest `long`: none in practice.
  return invokeAndGetResult<bool, codec::LockTryLockCodec::ResponseParameters>(
      codec::LockTryLockCodec::RequestParameters::encode(
          getName(), threadId(), static_cast<int64_t>(std::numeric_limits<long>::max()),
          static_cast<int64_t>(timeout)),
      partitionId_);
}

void ILock::unlock() {
  invoke(codec::LockUnlockCodec::RequestParameters::encode(getName(), threadId()), partitionId_);
}

// Unlike unlock, this carries no thread id, so the request does not say which thread is asking.
void ILock::forceUnlock() {
  invoke(codec::LockForceUnlockCodec::RequestParameters::encode(getName()), partitionId_);
}

bool ILock::isLocked() {
  return invokeAndGetResult<bool, codec::LockIsLockedCodec::ResponseParameters>(
      codec::LockIsLockedCodec::RequestParameters::encode(getName()), partitionId_);
}

bool ILock::isLockedByCurrentThread() {
  return invokeAndGetResult<bool, codec::LockIsLockedByCurrentThreadCodec::ResponseParameters>(
      codec::LockIsLockedByCurrentThreadCodec::RequestParameters::encode(getName(), threadId()),
      partitionId_);
}

// The count and the remaining lease come from separate requests, so the lock may change between
// the two.
int ILock::getLockCount() {
  return invokeAndGetResult<int, codec::LockGetLockCountCodec::ResponseParameters>(
      codec::LockGetLockCountCodec::RequestParameters::encode(getName()), partitionId_);
}

long ILock::getRemainingLeaseTime() {
  return static_cast<long>(
      invokeAndGetResult<int64_t, codec::LockGetRemainingLeaseTimeCodec::ResponseParameters>(
          codec::LockGetRemainingLeaseTimeCodec::RequestParameters::encode(getName()), partitionId_));
}

}  // namespace client
}  // namespace korvane
