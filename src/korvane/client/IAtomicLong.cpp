// IAtomicLong.
#include "korvane/client/IAtomicLong.h"

#include <cstdint>

#include "korvane/client/protocol/codec/AtomicLongAddAndGetCodec.h"
#include "korvane/client/protocol/codec/AtomicLongCompareAndSetCodec.h"
#include "korvane/client/protocol/codec/AtomicLongGetAndAddCodec.h"
#include "korvane/client/protocol/codec/AtomicLongGetAndSetCodec.h"
#include "korvane/client/protocol/codec/AtomicLongSetCodec.h"

namespace korvane {
namespace client {

namespace codec = protocol::codec;

// Client side of a distributed 64-bit counter; the value itself is not kept here. Each operation
// encodes a request with the object's name and sends it to one partition, worked out once from the
// serialized name, so that requests for one name go to the same place. The base class is
// constructed before partitionId_, so the initializer can already use it. The methods ending in
// Wide take int64_t, since long has only 32 bits on some platforms.
IAtomicLong::IAtomicLong(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:atomicLongService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

IAtomicLong::~IAtomicLong() {}

long IAtomicLong::addAndGet(long delta) {
  return static_cast<long>(invokeAndGetResult<int64_t, codec::AtomicLongAddAndGetCodec::ResponseParameters>(
      codec::AtomicLongAddAndGetCodec::RequestParameters::encode(getName(), static_cast<int64_t>(delta)),
      partitionId_));
}

long IAtomicLong::incrementAndGet() { return addAndGet(1); }

long IAtomicLong::decrementAndGet() { return addAndGet(-1); }

bool IAtomicLong::compareAndSet(long expect, long update) {
  // Widening to int64_t loses nothing, so both forms compare the same values.
  return compareAndSetWide(static_cast<int64_t>(expect), static_cast<int64_t>(update));
}

bool IAtomicLong::compareAndSetWide(int64_t expect, int64_t update) {
  return invokeAndGetResult<bool, codec::AtomicLongCompareAndSetCodec::ResponseParameters>(
      codec::AtomicLongCompareAndSetCodec::RequestParameters::encode(getName(), expect, update),
      partitionId_);
}

long IAtomicLong::getAndAdd(long delta) {
  return static_cast<long>(getAndAddWide(static_cast<int64_t>(delta)));
}

int64_t IAtomicLong::getAndAddWide(int64_t delta) {
  return invokeAndGetResult<int64_t, codec::AtomicLongGetAndAddCodec::ResponseParameters>(
      codec::AtomicLongGetAndAddCodec::RequestParameters::encode(getName(), delta), partitionId_);
}

long IAtomicLong::getAndIncrement() { return getAndAdd(1); }

long IAtomicLong::getAndSet(long newValue) {
  return static_cast<long>(invokeAndGetResult<int64_t, codec::AtomicLongGetAndSetCodec::ResponseParameters>(
      codec::AtomicLongGetAndSetCodec::RequestParameters::encode(getName(), static_cast<int64_t>(newValue)),
      partitionId_));
}

// Reads by adding zero, so a read sends the same kind of request as getAndAdd and leaves the value
// as it was.
long IAtomicLong::get() { return getAndAdd(0); }

// No result is read back; use getAndSet to learn the value that was replaced.
void IAtomicLong::set(long newValue) {
  invoke(codec::AtomicLongSetCodec::RequestParameters::encode(getName(), static_cast<int64_t>(newValue)),
         partitionId_);
}

}  // namespace client
}  // namespace korvane
