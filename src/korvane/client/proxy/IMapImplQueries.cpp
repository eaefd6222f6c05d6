// The map proxy's map-wide, query, bulk, interceptor and entry-listener operations.
#include "korvane/client/proxy/IMapImpl.h"

#include <map>
#include <utility>

#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerToKeyCodec.h"
#include "korvane/client/protocol/codec/MapAddEntryListenerWithPredicateCodec.h"
#include "korvane/client/protocol/codec/MapAddIndexCodec.h"
#include "korvane/client/protocol/codec/MapAddInterceptorCodec.h"
#include "korvane/client/protocol/codec/MapClearCodec.h"
#include "korvane/client/protocol/codec/MapContainsValueCodec.h"
#include "korvane/client/protocol/codec/MapEntriesWithPagingPredicateCodec.h"
#include "korvane/client/protocol/codec/MapEntriesWithPredicateCodec.h"
#include "korvane/client/protocol/codec/MapEntrySetCodec.h"
#include "korvane/client/protocol/codec/MapEvictAllCodec.h"
#include "korvane/client/protocol/codec/MapFlushCodec.h"
#include "korvane/client/protocol/codec/MapGetAllCodec.h"
#include "korvane/client/protocol/codec/MapIsEmptyCodec.h"
#include "korvane/client/protocol/codec/MapKeySetCodec.h"
#include "korvane/client/protocol/codec/MapKeySetWithPagingPredicateCodec.h"
#include "korvane/client/protocol/codec/MapKeySetWithPredicateCodec.h"
#include "korvane/client/protocol/codec/MapPutAllCodec.h"
#include "korvane/client/protocol/codec/MapRemoveEntryListenerCodec.h"
#include "korvane/client/protocol/codec/MapRemoveInterceptorCodec.h"
#include "korvane/client/protocol/codec/MapSizeCodec.h"
#include "korvane/client/protocol/codec/MapValuesCodec.h"
#include "korvane/client/protocol/codec/MapValuesWithPagingPredicateCodec.h"
#include "korvane/client/protocol/codec/MapValuesWithPredicateCodec.h"
#include "korvane/client/query/Predicate.h"
#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ServerListenerService.h"

namespace korvane {
namespace client {
namespace proxy {

namespace codec = protocol::codec;

namespace {
// Every entry event type, and never local-only: what the map proxy registers for.
const int32_t kAllEntryEvents = 255;
const bool kLocalOnly = false;
}  // namespace

// Encodes the fields with the codec's request half, sends the message without a partition id and
// decodes the reply with the same codec's response half. Taking one Codec argument for both halves
// keeps them from being mismatched. Callers pick .response out of the returned struct. The fields
// are forwarded in the given order, so they must follow the parameter order of the codec's encode.
// The reply is held by an owning pointer and is freed even if decoding throws.
template <typename Codec, typename... Fields>
typename Codec::ResponseParameters IMapImpl::invokeOnRandomMember(const Fields&... fields) {
  std::unique_ptr<protocol::ClientMessage> reply = invoke(Codec::RequestParameters::encode(fields...));
  return Codec::ResponseParameters::decode(*reply);
}

// The count arrives as a single number in one reply; nothing is added up on the client.
int IMapImpl::size() { return invokeOnRandomMember<codec::MapSizeCodec>(getName()).response; }

bool IMapImpl::isEmpty() { return invokeOnRandomMember<codec::MapIsEmptyCodec>(getName()).response; }

// Like evictAll, flush and addIndex, this has no result to decode, so it calls invoke directly
// instead of invokeOnRandomMember.
void IMapImpl::clear() { invoke(codec::MapClearCodec::RequestParameters::encode(getName())); }

void IMapImpl::evictAll() { invoke(codec::MapEvictAllCodec::RequestParameters::encode(getName())); }

void IMapImpl::flush() { invoke(codec::MapFlushCodec::RequestParameters::encode(getName())); }

void IMapImpl::addIndex(const std::string& attribute, bool ordered) {
  invoke(codec::MapAddIndexCodec::RequestParameters::encode(getName(), attribute, ordered));
}

// A value does not tell which partition holds it, so unlike containsKey this request has no
// partition to go to.
bool IMapImpl::containsValue(const Data& value) {
  return invokeOnRandomMember<codec::MapContainsValueCodec>(getName(), value).response;
}

// The interceptor object is serialized and sent to the cluster; the client keeps no reference to
// it. The returned string is the id that removeInterceptor needs, so a caller who drops it cannot
// remove the interceptor through this proxy.
std::string IMapImpl::addInterceptor(const serialization::Portable& interceptor) {
  Data interceptorData = toData<serialization::Portable>(interceptor);
  return invokeOnRandomMember<codec::MapAddInterceptorCodec>(getName(), interceptorData).response;
}

// Separate from the Portable overload because toData is told through its template argument which
// serialization form to write; the request is the same.
std::string IMapImpl::addInterceptor(const serialization::IdentifiedDataSerializable& interceptor) {
  Data interceptorData = toData<serialization::IdentifiedDataSerializable>(interceptor);
  return invokeOnRandomMember<codec::MapAddInterceptorCodec>(getName(), interceptorData).response;
}

void IMapImpl::removeInterceptor(const std::string& id) {
  invoke(codec::MapRemoveInterceptorCodec::RequestParameters::encode(getName(), id));
}

// The whole key set arrives in one reply and is held in memory at once, which matters for large
// maps. The same goes for valuesData and entrySetData.
std::vector<IMapImpl::Data> IMapImpl::keySetData() {
  return invokeOnRandomMember<codec::MapKeySetCodec>(getName()).response;
}

std::vector<IMapImpl::Data> IMapImpl::valuesData() {
  return invokeOnRandomMember<codec::MapValuesCodec>(getName()).response;
}

std::vector<IMapImpl::DataEntry> IMapImpl::entrySetData() {
  return invokeOnRandomMember<codec::MapEntrySetCodec>(getName()).response;
}

// The predicate is serialized and sent along, so the filtering is not done in this method: the
// reply is returned as it is.
std::vector<IMapImpl::Data> IMapImpl::keySetData(const serialization::IdentifiedDataSerializable& predicate) {
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  return invokeOnRandomMember<codec::MapKeySetWithPredicateCodec>(getName(), predicateData).response;
}

std::vector<IMapImpl::Data> IMapImpl::valuesData(const serialization::IdentifiedDataSerializable& predicate) {
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  return invokeOnRandomMember<codec::MapValuesWithPredicateCodec>(getName(), predicateData).response;
}

std::vector<IMapImpl::DataEntry> IMapImpl::entrySetData(
    const serialization::IdentifiedDataSerializable& predicate) {
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  return invokeOnRandomMember<codec::MapEntriesWithPredicateCodec>(getName(), predicateData).response;
}

// Has its own codec, separate from keySetData with a predicate, although both send the same two
// fields. A paging predicate must come through this method to reach the paging request.
std::vector<IMapImpl::Data> IMapImpl::keySetForPagingPredicateData(
    const serialization::IdentifiedDataSerializable& predicate) {
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  return invokeOnRandomMember<codec::MapKeySetWithPagingPredicateCodec>(getName(), predicateData).response;
}

// Returns key and value pairs, unlike valuesData, which returns bare values. A caller that wants
// just the values has to take the second half of each pair.
std::vector<IMapImpl::DataEntry> IMapImpl::valuesForPagingPredicateData(
    const serialization::IdentifiedDataSerializable& predicate) {
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  return invokeOnRandomMember<codec::MapValuesWithPagingPredicateCodec>(getName(), predicateData).response;
}

std::vector<IMapImpl::DataEntry> IMapImpl::entrySetForPagingPredicateData(
    const serialization::IdentifiedDataSerializable& predicate) {
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  return invokeOnRandomMember<codec::MapEntriesWithPagingPredicateCodec>(getName(), predicateData).response;
}

// Groups the entries by partition and sends one request per group. With entries in partitions 5, 2
// and 5, two requests go out: partition 2 with one entry, then partition 5 with two. Entries keep
// their relative order within a group, so duplicates of a key stay in input order. An empty vector
// sends nothing. The groups are independent requests: if one fails, those already sent are not
// taken back.
void IMapImpl::putAll(std::vector<DataEntry> entries) {
  std::map<int, std::vector<DataEntry> > byPartition;
  for (DataEntry& entry : entries) {
    // The partition must be computed before the move on the next line, which may leave entry.first
    // empty.
    const int partitionId = getPartitionId(entry.first);
    byPartition[partitionId].push_back(std::move(entry));
  }
  // Every request is in flight before the first reply is awaited; a failure drops the remaining futures
  // without waiting.
  std::vector<connection::CallFuture> futures;
  // There is exactly one future per partition, so reserving that number keeps push_back from
  // reallocating while calls are in flight.
  futures.reserve(byPartition.size());
  for (const auto& partition : byPartition) {
    futures.push_back(invokeAndGetFuture(
        codec::MapPutAllCodec::RequestParameters::encode(getName(), partition.second), partition.first));
  }
  // There is no result to collect, but get() must still be called on each future: it waits for the
  // reply and is where a failed call shows up.
  for (connection::CallFuture& future : futures) {
    future.get();
  }
}

// Works like putAll, with one request per partition and all of them sent before any reply is
// awaited. The result follows ascending partition ids, not the order of the keys: for keys in
// partitions 7 and 3, the entries from partition 3 come first. Callers must match results by the
// key in each pair, not by position.
std::vector<IMapImpl::DataEntry> IMapImpl::getAllData(std::vector<Data> keys) {
  std::map<int, std::vector<Data> > byPartition;
  for (Data& key : keys) {
    // As in putAll, the partition is read before the key is moved into its group.
    const int partitionId = getPartitionId(key);
    byPartition[partitionId].push_back(std::move(key));
  }
  std::vector<connection::CallFuture> futures;
  futures.reserve(byPartition.size());
  for (const auto& partition : byPartition) {
    futures.push_back(invokeAndGetFuture(
        codec::MapGetAllCodec::RequestParameters::encode(getName(), partition.second), partition.first));
  }
  std::vector<DataEntry> result;
  for (connection::CallFuture& future : futures) {
    // The message returned by get() lives until the end of this statement, long enough for decode
    // to read it and for the response to be stored in found.
    std::vector<DataEntry> found = codec::MapGetAllCodec::ResponseParameters::decode(*future.get()).response;
    for (DataEntry& entry : found) {
      result.push_back(std::move(entry));
    }
  }
  // Reached only when every reply has been read; a failure in the loop leaves by exception and
  // discards the entries gathered so far.
  return result;
}

// Registers for the whole map, without predicate or key. The returned id is what
// removeEntryListener expects.
std::string IMapImpl::addEntryListener(impl::BaseEventHandler* handler, bool includeValue) {
  std::unique_ptr<codec::IAddListenerCodec> addCodec(
      new codec::MapAddEntryListenerCodec(getName(), includeValue, kAllEntryEvents, kLocalOnly));
  return registerListener(std::move(addCodec), handler);
}

std::string IMapImpl::addEntryListener(impl::BaseEventHandler* handler, const query::Predicate& predicate,
                                       bool includeValue) {
  // The handler is taken over whatever happens, also when the predicate cannot be written.
  std::unique_ptr<impl::BaseEventHandler> owned(handler);
  // The predicate is written out during this call, so later changes to the caller's object do not
  // affect the registration.
  Data predicateData = toData<serialization::IdentifiedDataSerializable>(predicate);
  std::unique_ptr<codec::IAddListenerCodec> addCodec(new codec::MapAddEntryListenerWithPredicateCodec(
      getName(), std::move(predicateData), includeValue, kAllEntryEvents, kLocalOnly));
  // Ownership is released only in the call itself. Until then, an exception from toData or from
  // building the codec frees the handler through owned.
  return registerListener(std::move(addCodec), owned.release());
}

// The key is taken by value so that its bytes can be moved into the codec without touching the
// caller's copy.
std::string IMapImpl::addEntryListener(impl::BaseEventHandler* handler, Data key, bool includeValue) {
  std::unique_ptr<impl::BaseEventHandler> owned(handler);
  // The codec takes the key's bytes over, so the partition is taken first.
  const int partitionId = getPartitionId(key);
  std::unique_ptr<codec::IAddListenerCodec> addCodec(new codec::MapAddEntryListenerToKeyCodec(
      getName(), std::move(key), includeValue, kAllEntryEvents, kLocalOnly));
  // This overload passes the partition id too, so the registration is directed at the key's
  // partition, whereas the map-wide forms give none.
  return registerListener(std::move(addCodec), partitionId, owned.release());
}

// One method serves all three addEntryListener forms, because just the registration id is needed,
// not the key or predicate. The codec is a local object that stays alive until deRegisterListener
// returns.
bool IMapImpl::removeEntryListener(const std::string& registrationId) {
  codec::MapRemoveEntryListenerCodec removeCodec(getName(), registrationId);
  return getContext().getServerListenerService().deRegisterListener(removeCodec);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
