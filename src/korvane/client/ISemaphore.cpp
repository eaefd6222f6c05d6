// ISemaphore.
#include "korvane/client/ISemaphore.h"

#include <cstdint>

#include "korvane/client/protocol/codec/SemaphoreAcquireCodec.h"
#include "korvane/client/protocol/codec/SemaphoreAvailablePermitsCodec.h"
#include "korvane/client/protocol/codec/SemaphoreDrainPermitsCodec.h"
#include "korvane/client/protocol/codec/SemaphoreInitCodec.h"
#include "korvane/client/protocol/codec/SemaphoreReducePermitsCodec.h"
#include "korvane/client/protocol/codec/SemaphoreReleaseCodec.h"
#include "korvane/client/protocol/codec/SemaphoreTryAcquireCodec.h"

namespace korvane {
namespace client {

namespace codec = protocol::codec;

// Client side of a distributed semaphore; the permits are counted elsewhere, not in this object.
// Each operation ends in one request to the partition computed from the semaphore's name, and the
// short overloads only fill in a missing permit count or timeout before calling the full form.
// Permit counts are sent as given, without a check here.
ISemaphore::ISemaphore(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:semaphoreService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

ISemaphore::~ISemaphore() {}

// The result is the response's answer to the request, so a caller that depends on this permit
// count should check it.
bool ISemaphore::init(int permits) {
  return invokeAndGetResult<bool, codec::SemaphoreInitCodec::ResponseParameters>(
      codec::SemaphoreInitCodec::RequestParameters::encode(getName(), permits), partitionId_);
}

void ISemaphore::acquire() { acquire(1); }

void ISemaphore::acquire(int permits) {
  invoke(codec::SemaphoreAcquireCodec::RequestParameters::encode(getName(), permits), partitionId_);
}

int ISemaphore::availablePermits() {
  return invokeAndGetResult<int, codec::SemaphoreAvailablePermitsCodec::ResponseParameters>(
      codec::SemaphoreAvailablePermitsCodec::RequestParameters::encode(getName()), partitionId_);
}

int ISemaphore::drainPermits() {
  return invokeAndGetResult<int, codec::SemaphoreDrainPermitsCodec::ResponseParameters>(
      codec::SemaphoreDrainPermitsCodec::RequestParameters::encode(getName()), partitionId_);
}

// Returns nothing. availablePermits is a separate request, so its answer may already include
// changes made by other clients.
void ISemaphore::reducePermits(int reduction) {
  invoke(codec::SemaphoreReducePermitsCodec::RequestParameters::encode(getName(), reduction), partitionId_);
}

void ISemaphore::release() { release(1); }

void ISemaphore::release(int permits) {
  invoke(codec::SemaphoreReleaseCodec::RequestParameters::encode(getName(), permits), partitionId_);
}

bool ISemaphore::tryAcquire() { return tryAcquire(1); }

// The argument's type decides its meaning: tryAcquire(5) asks for 5 permits with a timeout of 0,
// while tryAcquire(5L) picks the overload below and asks for one permit with a timeout of 5.
bool ISemaphore::tryAcquire(int permits) { return tryAcquire(permits, 0L); }

bool ISemaphore::tryAcquire(long timeout) { return tryAcquire(1, timeout); }

bool ISemaphore::tryAcquire(int permits, long timeout) {
  return invokeAndGetResult<bool, codec::SemaphoreTryAcquireCodec::ResponseParameters>(
      codec::SemaphoreTryAcquireCodec::RequestParameters::encode(getName(), permits,
                                                                 static_cast<int64_t>(timeout)),
      partitionId_);
}

}  // namespace client
}  // namespace korvane
