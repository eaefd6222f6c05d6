// The transactional map proxy: one codec per operation, sent through TransactionalObject.
#include "korvane/client/proxy/TransactionalMapImpl.h"

#include "korvane/client/protocol/codec/TransactionalMapContainsKeyCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapDeleteCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapGetCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapKeySetCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapKeySetWithPredicateCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapPutCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapPutIfAbsentCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapRemoveCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapRemoveIfSameCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapReplaceCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapReplaceIfSameCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapSetCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapSizeCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapValuesCodec.h"
#include "korvane/client/protocol/codec/TransactionalMapValuesWithPredicateCodec.h"
#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;
using serialization::pimpl::Data;

// Turns each map operation of a transaction into one request and waits for its reply. A request
// starts with the map name, the transaction id and the thread id, read at call time, and the base
// class sends it over the transaction's connection. Keys and values arrive already serialized;
// only predicates are serialized here, through toPredicateData. No entries are kept between calls,
// so a repeated read costs another round trip. The base keeps the transaction pointer it is given,
// so the transaction must still exist whenever a method is called.
TransactionalMapImpl::TransactionalMapImpl(const std::string& name, txn::TransactionProxy* transaction)
    : TransactionalObject("kv:impl:mapService", name, transaction) {}

TransactionalMapImpl::~TransactionalMapImpl() = default;

bool TransactionalMapImpl::containsKey(const Data& key) {
  // Just the key travels and a bool comes back, which spares the transfer of the value that
  // getData would bring.
  return invokeAndGetResult<bool, codec::TransactionalMapContainsKeyCodec::ResponseParameters>(
      codec::TransactionalMapContainsKeyCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                         getThreadId(), key));
}

// The result is an owning pointer that can be null, so callers must test it before they
// dereference it.
std::unique_ptr<Data> TransactionalMapImpl::getData(const Data& key) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::TransactionalMapGetCodec::ResponseParameters>(
      codec::TransactionalMapGetCodec::RequestParameters::encode(getName(), getTransactionId(), getThreadId(),
                                                                 key));
}

int TransactionalMapImpl::size() {
  return invokeAndGetResult<int, codec::TransactionalMapSizeCodec::ResponseParameters>(
      codec::TransactionalMapSizeCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                  getThreadId()));
}

// Hands back a value from the reply as an owning pointer; set sends the same key and value for
// callers that don't need one. The put request also takes a time to live, which this method
// doesn't expose, so kNoTimeToLive fills that argument.
std::unique_ptr<Data> TransactionalMapImpl::putData(const Data& key, const Data& value) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::TransactionalMapPutCodec::ResponseParameters>(
      codec::TransactionalMapPutCodec::RequestParameters::encode(getName(), getTransactionId(), getThreadId(),
                                                                 key, value, kNoTimeToLive));
}

void TransactionalMapImpl::set(const Data& key, const Data& value) {
  // Calls invoke directly because there is no result to decode. The call still blocks until the
  // reply arrives, so a failed request surfaces here as an exception rather than being lost.
  invoke(codec::TransactionalMapSetCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                    getThreadId(), key, value));
}

// The test for an existing entry is left to the receiver of this single request. Building it here
// from containsKey and putData would take two round trips.
std::unique_ptr<Data> TransactionalMapImpl::putIfAbsentData(const Data& key, const Data& value) {
  return invokeAndGetResult<std::unique_ptr<Data>,
                            codec::TransactionalMapPutIfAbsentCodec::ResponseParameters>(
      codec::TransactionalMapPutIfAbsentCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                         getThreadId(), key, value));
}

std::unique_ptr<Data> TransactionalMapImpl::replaceData(const Data& key, const Data& value) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::TransactionalMapReplaceCodec::ResponseParameters>(
      codec::TransactionalMapReplaceCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                     getThreadId(), key, value));
}

// Sends the expected and the new value together and reports the outcome as a bool, unlike
// replaceData, which returns a value. The order key, oldValue, newValue matters: both values are
// Data, so swapping them would still compile.
bool TransactionalMapImpl::replace(const Data& key, const Data& oldValue, const Data& newValue) {
  return invokeAndGetResult<bool, codec::TransactionalMapReplaceIfSameCodec::ResponseParameters>(
      codec::TransactionalMapReplaceIfSameCodec::RequestParameters::encode(
          getName(), getTransactionId(), getThreadId(), key, oldValue, newValue));
}

// Returns a value from the reply, whereas deleteEntry sends its own request and returns nothing.
std::unique_ptr<Data> TransactionalMapImpl::removeData(const Data& key) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::TransactionalMapRemoveCodec::ResponseParameters>(
      codec::TransactionalMapRemoveCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                    getThreadId(), key));
}

// The value is sent along with the key as a condition, using a different codec from removeData.
// The comparison isn't made here; the bool from the reply tells the outcome.
bool TransactionalMapImpl::remove(const Data& key, const Data& value) {
  return invokeAndGetResult<bool, codec::TransactionalMapRemoveIfSameCodec::ResponseParameters>(
      codec::TransactionalMapRemoveIfSameCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                          getThreadId(), key, value));
}

void TransactionalMapImpl::deleteEntry(const Data& key) {
  // The reply is waited for and then dropped, as in set, so errors still reach the caller.
  invoke(codec::TransactionalMapDeleteCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                       getThreadId(), key));
}

// The keys come back in one vector, still serialized, so the whole set is held in memory at once.
// The overload with a predicate lets the request narrow it.
std::vector<Data> TransactionalMapImpl::keySetData() {
  return invokeAndGetResult<std::vector<Data>, codec::TransactionalMapKeySetCodec::ResponseParameters>(
      codec::TransactionalMapKeySetCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                    getThreadId()));
}

std::vector<Data> TransactionalMapImpl::keySetData(
    const serialization::IdentifiedDataSerializable* predicate) {
  // The predicate is serialized before the request is built, so if this step throws, nothing has
  // been sent. The named local also keeps the bytes alive while encode reads them.
  Data predicateData = toPredicateData(predicate);
  return invokeAndGetResult<std::vector<Data>,
                            codec::TransactionalMapKeySetWithPredicateCodec::ResponseParameters>(
      codec::TransactionalMapKeySetWithPredicateCodec::RequestParameters::encode(
          getName(), getTransactionId(), getThreadId(), predicateData));
}

std::vector<Data> TransactionalMapImpl::valuesData() {
  return invokeAndGetResult<std::vector<Data>, codec::TransactionalMapValuesCodec::ResponseParameters>(
      codec::TransactionalMapValuesCodec::RequestParameters::encode(getName(), getTransactionId(),
                                                                    getThreadId()));
}

// Follows the same path as the predicate form of keySetData, but with the codec that returns
// values. The filter travels inside the request, so no values are fetched just to be discarded
// here.
std::vector<Data> TransactionalMapImpl::valuesData(
    const serialization::IdentifiedDataSerializable* predicate) {
  Data predicateData = toPredicateData(predicate);
  return invokeAndGetResult<std::vector<Data>,
                            codec::TransactionalMapValuesWithPredicateCodec::ResponseParameters>(
      codec::TransactionalMapValuesWithPredicateCodec::RequestParameters::encode(
          getName(), getTransactionId(), getThreadId(), predicateData));
}

// Uses the transaction's own serialization service. The explicit template argument makes the base
// interface the static type, so one call serves whichever concrete predicate is passed.
Data TransactionalMapImpl::toPredicateData(const serialization::IdentifiedDataSerializable* predicate) {
  return getTransaction().getSerializationService().toData<serialization::IdentifiedDataSerializable>(
      predicate);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
