// The proxy base: requests, replies, partitions and listeners through the client's services.
#include "korvane/client/proxy/ProxyImpl.h"

#include <utility>

#include "korvane/client/connection/IoThread.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/ClientDestroyProxyCodec.h"
#include "korvane/client/protocol/codec/IAddListenerCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/client/spi/PartitionService.h"
#include "korvane/client/spi/ServerListenerService.h"

namespace korvane {
namespace client {
namespace proxy {

ProxyImpl::ProxyImpl(const std::string& serviceName, const std::string& objectName,
                     spi::ClientContext* context)
    : DistributedObject(serviceName, objectName), context_(context) {}

ProxyImpl::~ProxyImpl() = default;

void ProxyImpl::destroy() {
  onDestroy();
  invoke(protocol::codec::ClientDestroyProxyCodec::RequestParameters::encode(getName(), getServiceName()));
}

std::unique_ptr<protocol::ClientMessage> ProxyImpl::invoke(std::unique_ptr<protocol::ClientMessage> request) {
  // Refused before it is sent: on an I/O thread it could never be answered.
  connection::IoThread::checkMayBlock("ProxyImpl::invoke");
  return context_->getInvocationService().invokeOnRandomTarget(std::move(request)).get();
}

std::unique_ptr<protocol::ClientMessage> ProxyImpl::invoke(std::unique_ptr<protocol::ClientMessage> request,
                                                           int partitionId) {
  // Refused before it is sent: on an I/O thread it could never be answered.
  connection::IoThread::checkMayBlock("ProxyImpl::invoke");
  return context_->getInvocationService().invokeOnPartitionOwner(std::move(request), partitionId).get();
}

std::unique_ptr<protocol::ClientMessage> ProxyImpl::invoke(
    std::unique_ptr<protocol::ClientMessage> request, boost::shared_ptr<connection::Connection> connection) {
  // Refused before it is sent: on an I/O thread it could never be answered.
  connection::IoThread::checkMayBlock("ProxyImpl::invoke");
  return context_->getInvocationService().invokeOnConnection(std::move(request), connection).get();
}

connection::CallFuture ProxyImpl::invokeAndGetFuture(std::unique_ptr<protocol::ClientMessage> request,
                                                     int partitionId) {
  return context_->getInvocationService().invokeOnPartitionOwner(std::move(request), partitionId);
}

int ProxyImpl::getPartitionId(const serialization::pimpl::Data& key) {
  return context_->getPartitionService().getPartitionId(key);
}

std::string ProxyImpl::registerListener(std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
                                        impl::BaseEventHandler* handler) {
  return context_->getServerListenerService().registerListener(std::move(addListenerCodec), handler);
}

std::string ProxyImpl::registerListener(std::unique_ptr<protocol::codec::IAddListenerCodec> addListenerCodec,
                                        int partitionId, impl::BaseEventHandler* handler) {
  return context_->getServerListenerService().registerListener(std::move(addListenerCodec), partitionId,
                                                               handler);
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane
