// The transactional multimap proxy: one codec per operation, sent through TransactionalObject.
#include "korvane/client/proxy/TransactionalMultiMapImpl.h"

#include "korvane/client/protocol/codec/TransactionalMultiMapGetCodec.h"
#include "korvane/client/protocol/codec/TransactionalMultiMapPutCodec.h"
#include "korvane/client/protocol/codec/TransactionalMultiMapRemoveCodec.h"
#include "korvane/client/protocol/codec/TransactionalMultiMapRemoveEntryCodec.h"
#include "korvane/client/protocol/codec/TransactionalMultiMapSizeCodec.h"
#include "korvane/client/protocol/codec/TransactionalMultiMapValueCountCodec.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;
using serialization::pimpl::Data;

// Turns each multimap operation of a transaction into one request and waits for its reply. A
// request starts with the multimap name, the transaction id and the thread id, read at call time,
// and the base class sends it over the transaction's connection. Because a key may hold several
// values, reads and removals by key return vectors, not single pointers. The transaction must
// still exist whenever a method is called, as the base keeps just the pointer it is given.
TransactionalMultiMapImpl::TransactionalMultiMapImpl(const std::string& name,
                                                     txn::TransactionProxy* transaction)
    : TransactionalObject("kv:impl:multiMapService", name, transaction) {}

TransactionalMultiMapImpl::~TransactionalMultiMapImpl() = default;

// Returns a bool instead of a previous value, unlike putData of the transactional map: a put here
// adds to a key's values, so there is no single old value to hand back.
bool TransactionalMultiMapImpl::put(const Data& key, const Data& value) {
  return invokeAndGetResult<bool, codec::TransactionalMultiMapPutCodec::ResponseParameters>(
      codec::TransactionalMultiMapPutCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                      getThreadId(), key, value));
}

// The values arrive still serialized and all in one reply; valueCount is the cheaper call when
// just their number is needed.
std::vector<Data> TransactionalMultiMapImpl::getData(const Data& key) {
  return invokeAndGetResult<std::vector<Data>, codec::TransactionalMultiMapGetCodec::ResponseParameters>(
      codec::TransactionalMultiMapGetCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                      getThreadId(), key));
}

// Takes the key alone and returns the values from the reply, while remove names one key and value
// pair and yields a bool.
std::vector<Data> TransactionalMultiMapImpl::removeData(const Data& key) {
  return invokeAndGetResult<std::vector<Data>, codec::TransactionalMultiMapRemoveCodec::ResponseParameters>(
      codec::TransactionalMultiMapRemoveCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                         getThreadId(), key));
}

bool TransactionalMultiMapImpl::remove(const Data& key, const Data& value) {
  return invokeAndGetResult<bool, codec::TransactionalMultiMapRemoveEntryCodec::ResponseParameters>(
      codec::TransactionalMultiMapRemoveEntryCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                              getThreadId(), key, value));
}

// Counts for one key, whereas size sends no key and asks about the whole multimap.
int TransactionalMultiMapImpl::valueCount(const Data& key) {
  return invokeAndGetResult<int, codec::TransactionalMultiMapValueCountCodec::ResponseParameters>(
      codec::TransactionalMultiMapValueCountCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                             getThreadId(), key));
}

int TransactionalMultiMapImpl::size() {
  return invokeAndGetResult<int, codec::TransactionalMultiMapSizeCodec::ResponseParameters>(
      codec::TransactionalMultiMapSizeCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                       getThreadId()));
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
