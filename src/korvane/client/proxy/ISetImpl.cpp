// ISetImpl.
#include "korvane/client/proxy/ISetImpl.h"

#include <memory>

#include "korvane/client/impl/BaseEventHandler.h"
#include "korvane/client/protocol/codec/SetAddAllCodec.h"
#include "korvane/client/protocol/codec/SetAddCodec.h"
#include "korvane/client/protocol/codec/SetAddListenerCodec.h"
#include "korvane/client/protocol/codec/SetClearCodec.h"
#include "korvane/client/protocol/codec/SetCompareAndRemoveAllCodec.h"
#include "korvane/client/protocol/codec/SetCompareAndRetainAllCodec.h"
#include "korvane/client/protocol/codec/SetContainsAllCodec.h"
#include "korvane/client/protocol/codec/SetContainsCodec.h"
#include "korvane/client/protocol/codec/SetGetAllCodec.h"
#include "korvane/client/protocol/codec/SetRemoveCodec.h"
#include "korvane/client/protocol/codec/SetRemoveListenerCodec.h"
#include "korvane/client/protocol/codec/SetSizeCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ServerListenerService.h"

namespace korvane {
namespace client {
namespace proxy {

using serialization::pimpl::Data;
namespace codec = protocol::codec;

// The set lives in one partition, chosen from its serialized instance name and not from its
// elements, so two elements of the same set go to the same place. Base classes are initialized
// before members, so ProxyImpl is ready when partitionId_ is computed.
ISetImpl::ISetImpl(const std::string& instanceName, spi::ClientContext* context)
    : ProxyImpl("kv:impl:setService", instanceName, context),
      partitionId_(getPartitionId(toData(instanceName))) {}

ISetImpl::~ISetImpl() {}

int ISetImpl::size() {
  return invokeAndGetResult<int, codec::SetSizeCodec::ResponseParameters>(
      codec::SetSizeCodec::RequestParameters::encode(getName()), partitionId_);
}

// The element is part of the request but plays no role in routing; compare the map proxy, where
// the key decides the partition.
bool ISetImpl::contains(const Data& element) {
  return invokeAndGetResult<bool, codec::SetContainsCodec::ResponseParameters>(
      codec::SetContainsCodec::RequestParameters::encode(getName(), element), partitionId_);
}

// Fetches the complete contents in one reply. The vector is a copy held by the caller, and
// changing it does not change the set.
std::vector<Data> ISetImpl::toArrayData() {
  return invokeAndGetResult<std::vector<Data>, codec::SetGetAllCodec::ResponseParameters>(
      codec::SetGetAllCodec::RequestParameters::encode(getName()), partitionId_);
}

// The bool is the member's answer decoded from the reply; the client does no contains check
// beforehand, which would leave a gap between the two requests.
bool ISetImpl::add(const Data& element) {
  return invokeAndGetResult<bool, codec::SetAddCodec::ResponseParameters>(
      codec::SetAddCodec::RequestParameters::encode(getName(), element), partitionId_);
}

bool ISetImpl::remove(const Data& element) {
  return invokeAndGetResult<bool, codec::SetRemoveCodec::ResponseParameters>(
      codec::SetRemoveCodec::RequestParameters::encode(getName(), element), partitionId_);
}

// One request covers the whole list, so this is a single round trip rather than one contains call
// per element.
bool ISetImpl::containsAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::SetContainsAllCodec::ResponseParameters>(
      codec::SetContainsAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// The list is encoded as given: duplicates are not filtered out and an empty list is still sent.
bool ISetImpl::addAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::SetAddAllCodec::ResponseParameters>(
      codec::SetAddAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

bool ISetImpl::removeAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::SetCompareAndRemoveAllCodec::ResponseParameters>(
      codec::SetCompareAndRemoveAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// Mirrors removeAll with a different codec. The list names the elements to keep, so passing an
// empty one is not a harmless no-op.
bool ISetImpl::retainAll(const std::vector<Data>& elements) {
  return invokeAndGetResult<bool, codec::SetCompareAndRetainAllCodec::ResponseParameters>(
      codec::SetCompareAndRetainAllCodec::RequestParameters::encode(getName(), elements), partitionId_);
}

// Has no result to decode, so it uses plain invoke, but still passes partitionId_ to reach the
// set's own partition.
void ISetImpl::clear() { invoke(codec::SetClearCodec::RequestParameters::encode(getName()), partitionId_); }

// Registers without a partition id, unlike the requests above. The string returned is the
// registration id to pass to removeItemListener.
std::string ISetImpl::addItemListener(impl::BaseEventHandler* handler, bool includeValue) {
  std::unique_ptr<codec::IAddListenerCodec> addCodec(
      new codec::SetAddListenerCodec(getName(), includeValue, false));
  return registerListener(std::move(addCodec), handler);
}

// Just the set's name and the id are needed; the handler does not have to be supplied again.
bool ISetImpl::removeItemListener(const std::string& registrationId) {
  codec::SetRemoveListenerCodec removeCodec(getName(), registrationId);
  return getContext().getServerListenerService().deRegisterListener(removeCodec);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
