// ICountDownLatch.
#include "korvane/client/ICountDownLatch.h"

#include <cstdint>

#include "korvane/client/protocol/codec/CountDownLatchAwaitCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchCountDownCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchGetCountCodec.h"
#include "korvane/client/protocol/codec/CountDownLatchTrySetCountCodec.h"

namespace korvane {
namespace client {

namespace codec = protocol::codec;

// Client side of a distributed latch whose count is not kept here. As in IAtomicLong, the
// partition is computed once from the serialized name, and each method sends it a request carrying
// that name. The calls that return a value take it from the response.
ICountDownLatch::ICountDownLatch(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:atomicLongService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

ICountDownLatch::~ICountDownLatch() {}

bool ICountDownLatch::await(long timeout) {
  return invokeAndGetResult<bool, codec::CountDownLatchAwaitCodec::ResponseParameters>(
      codec::CountDownLatchAwaitCodec::RequestParameters::encode(getName(), static_cast<int64_t>(timeout)),
      partitionId_);
}

// Gives no count back. A following getCount is a separate request, so other clients may have
// changed the count in between.
void ICountDownLatch::countDown() {
  invoke(codec::CountDownLatchCountDownCodec::RequestParameters::encode(getName()), partitionId_);
}

int ICountDownLatch::getCount() {
  return invokeAndGetResult<int, codec::CountDownLatchGetCountCodec::ResponseParameters>(
      codec::CountDownLatchGetCountCodec::RequestParameters::encode(getName()), partitionId_);
}

// The new count is only requested: check the result before relying on it.
bool ICountDownLatch::trySetCount(int count) {
  return invokeAndGetResult<bool, codec::CountDownLatchTrySetCountCodec::ResponseParameters>(
      codec::CountDownLatchTrySetCountCodec::RequestParameters::encode(getName(), count), partitionId_);
}

}  // namespace client
}  // namespace korvane
