// IListImpl.
#include "korvane/client/proxy/IListImpl.h"

#include <cstdint>
#include <utility>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/codec/ListAddAllCodec.h"
#include "korvane/client/protocol/codec/ListAddAllWithIndexCodec.h"
#include "korvane/client/protocol/codec/ListAddCodec.h"
#include "korvane/client/protocol/codec/ListAddListenerCodec.h"
#include "korvane/client/protocol/codec/ListAddWithIndexCodec.h"
#include "korvane/client/protocol/codec/ListClearCodec.h"
#include "korvane/client/protocol/codec/ListCompareAndRemoveAllCodec.h"
#include "korvane/client/protocol/codec/ListCompareAndRetainAllCodec.h"
#include "korvane/client/protocol/codec/ListContainsAllCodec.h"
#include "korvane/client/protocol/codec/ListContainsCodec.h"
#include "korvane/client/protocol/codec/ListGetAllCodec.h"
#include "korvane/client/protocol/codec/ListGetCodec.h"
#include "korvane/client/protocol/codec/ListIndexOfCodec.h"
#include "korvane/client/protocol/codec/ListLastIndexOfCodec.h"
#include "korvane/client/protocol/codec/ListRemoveCodec.h"
#include "korvane/client/protocol/codec/ListRemoveListenerCodec.h"
#include "korvane/client/protocol/codec/ListRemoveWithIndexCodec.h"
#include "korvane/client/protocol/codec/ListSetCodec.h"
#include "korvane/client/protocol/codec/ListSizeCodec.h"
#include "korvane/client/protocol/codec/ListSubCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ServerListenerService.h"

namespace korvane {
namespace client {
namespace proxy {

using serialization::pimpl::Data;
namespace codec = protocol::codec;

// Acts as the client side of a list held by the cluster: an operation encodes the list name and
// its arguments into a request, sends it to the list's partition and returns the decoded answer.
// The partition is worked out once, from the serialised instance name, and the list operations all
// use it. Elements come in and go out as serialised Data, and none are kept here. Item listeners
// take another path, through registration codecs and the listener service.
IListImpl::IListImpl(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:listService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

IListImpl::~IListImpl() {}

// Asks the cluster on each call, as nothing is cached here. Another client may change the list
// before the answer is used, so a size followed by an access at that index is not one atomic step.
int IListImpl::size() {
  return invokeAndGetResult<int, codec::ListSizeCodec::ResponseParameters>(
      codec::ListSizeCodec::RequestParameters::encode(getName()), partitionId_);
}

bool IListImpl::contains(const Data& element) {
  return invokeAndGetResult<bool, codec::ListContainsCodec::ResponseParameters>(
      codec::ListContainsCodec::RequestParameters::encode(getName(), element), partitionId_);
}

// All the elements travel in one request, so this costs one round trip however many there are.
bool IListImpl::containsAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::ListContainsAllCodec::ResponseParameters>(
      codec::ListContainsAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

bool IListImpl::add(const Data& element) {
  return invokeAndGetResult<bool, codec::ListAddCodec::ResponseParameters>(
      codec::ListAddCodec::RequestParameters::encode(getName(), element), partitionId_);
}

// Goes through invoke because no result is decoded, whereas the add without an index returns the
// bool from its response. The index is sent as given, without a range check on this side.
void IListImpl::add(int index, const Data& element) {
  invoke(codec::ListAddWithIndexCodec::RequestParameters::encode(getName(), static_cast<int32_t>(index),
                                                                 element),
         partitionId_);
}

// Removes by element and reports a bool; removal by index is removeData, which returns a Data
// instead.
bool IListImpl::remove(const Data& element) {
  return invokeAndGetResult<bool, codec::ListRemoveCodec::ResponseParameters>(
      codec::ListRemoveCodec::RequestParameters::encode(getName(), element), partitionId_);
}

bool IListImpl::addAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::ListAddAllCodec::ResponseParameters>(
      codec::ListAddAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// The cast spells out the wire width, since the index travels as an int32. Unlike the single add
// with an index, this one has a bool response to decode.
bool IListImpl::addAll(int index, const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::ListAddAllWithIndexCodec::ResponseParameters>(
      codec::ListAddAllWithIndexCodec::RequestParameters::encode(getName(), static_cast<int32_t>(index),
                                                                 elements),
      partitionId_);
}

// The comparison is left to the cluster: the elements are sent along and no list content is
// fetched to be matched here.
bool IListImpl::removeAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::ListCompareAndRemoveAllCodec::ResponseParameters>(
      codec::ListCompareAndRemoveAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// Takes the same arguments and gives the same result type as removeAll, so a mix-up of the two
// codecs would compile; the codec alone decides which operation is asked for.
bool IListImpl::retainAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::ListCompareAndRetainAllCodec::ResponseParameters>(
      codec::ListCompareAndRetainAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

void IListImpl::clear() { invoke(codec::ListClearCodec::RequestParameters::encode(getName()), partitionId_); }

// The number is returned just as the response holds it, with no special handling here for an
// element that was not found.
int IListImpl::indexOf(const Data& element) {
  return invokeAndGetResult<int, codec::ListIndexOfCodec::ResponseParameters>(
      codec::ListIndexOfCodec::RequestParameters::encode(getName(), element), partitionId_);
}

int IListImpl::lastIndexOf(const Data& element) {
  return invokeAndGetResult<int, codec::ListLastIndexOfCodec::ResponseParameters>(
      codec::ListLastIndexOfCodec::RequestParameters::encode(getName(), element), partitionId_);
}

// The result is a unique_ptr so that the answer can be null, and callers have to test it before
// use. A non-null Data belongs to the caller.
std::unique_ptr<Data> IListImpl::getData(int index) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::ListGetCodec::ResponseParameters>(
      codec::ListGetCodec::RequestParameters::encode(getName(), static_cast<int32_t>(index)), partitionId_);
}

// The result can be null here too, so it needs the same test as that of getData.
std::unique_ptr<Data> IListImpl::setData(int index, const Data& element) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::ListSetCodec::ResponseParameters>(
      codec::ListSetCodec::RequestParameters::encode(getName(), static_cast<int32_t>(index), element),
      partitionId_);
}

std::unique_ptr<Data> IListImpl::removeData(int index) {
  return invokeAndGetResult<std::unique_ptr<Data>, codec::ListRemoveWithIndexCodec::ResponseParameters>(
      codec::ListRemoveWithIndexCodec::RequestParameters::encode(getName(), static_cast<int32_t>(index)),
      partitionId_);
}

// Both bounds are sent as given. The result is a vector of its own, so later changes to the list
// do not show in it.
std::vector<Data> IListImpl::subListData(int fromIndex, int toIndex) {
  return invokeAndGetResult<std::vector<Data>, codec::ListSubCodec::ResponseParameters>(
      codec::ListSubCodec::RequestParameters::encode(getName(), static_cast<int32_t>(fromIndex),
                                                     static_cast<int32_t>(toIndex)),
      partitionId_);
}

// Brings the whole list over in one response, so time and memory grow with the size of the list.
std::vector<Data> IListImpl::toArrayData() {
  return invokeAndGetResult<std::vector<Data>, codec::ListGetAllCodec::ResponseParameters>(
      codec::ListGetAllCodec::RequestParameters::encode(getName()), partitionId_);
}

std::string IListImpl::addItemListener(impl::BaseEventHandler* handler, bool includeValue) {
  // Takes ownership of the handler at once, so that it is deleted if building the codec throws.
  std::unique_ptr<impl::BaseEventHandler> owned(handler);
  std::unique_ptr<codec::IAddListenerCodec> addCodec(
      new codec::ListAddListenerCodec(getName(), includeValue, false));
  // The handler is given up only now, when the codec already exists, and passes to
  // registerListener as a raw pointer. The string returned is the id to give to
  // removeItemListener.
  return registerListener(std::move(addCodec), owned.release());
}

bool IListImpl::removeItemListener(const std::string& registrationId) {
  // Needs the id that addItemListener returned for this list. The request goes through the
  // listener service and not through invoke, so no partition is named.
  codec::ListRemoveListenerCodec removeCodec(getName(), registrationId);
  return getContext().getServerListenerService().deRegisterListener(removeCodec);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
