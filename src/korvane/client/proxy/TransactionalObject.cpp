// The transactional proxy base: requests over the transaction's connection.
#include "korvane/client/proxy/TransactionalObject.h"

#include <limits>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/ClientDestroyProxyCodec.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/client/txn/TransactionProxy.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace proxy {

TransactionalObject::TransactionalObject(const std::string& serviceName, const std::string& objectName,
                                         txn::TransactionProxy* transaction)
    : serviceName_(serviceName), name_(objectName), transaction_(transaction) {}

TransactionalObject::~TransactionalObject() = default;

const std::string& TransactionalObject::getServiceName() const { return serviceName_; }

const std::string& TransactionalObject::getName() const { return name_; }

std::string TransactionalObject::getTransactionId() const { return transaction_->getTxnId(); }

int TransactionalObject::getTimeoutInMilliseconds() const {
  // In 64 bits: a time-out of more than 2147483 seconds would overflow an int.
  const int64_t millis = static_cast<int64_t>(transaction_->getTimeoutSeconds()) * 1000;
  return millis > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(millis);
}

void TransactionalObject::destroy() {
  onDestroy();
  // The future is dropped at once: the call completes (or fails) without anyone waiting for it.
  transaction_->getInvocationService().invokeOnConnection(
      protocol::codec::ClientDestroyProxyCodec::RequestParameters::encode(name_, serviceName_),
      transaction_->getConnection());
}

void TransactionalObject::onDestroy() {}

std::unique_ptr<protocol::ClientMessage> TransactionalObject::invoke(
    std::unique_ptr<protocol::ClientMessage> request) {
  boost::shared_ptr<connection::Connection> connection = transaction_->getConnection();
  connection::CallFuture future =
      transaction_->getInvocationService().invokeOnConnection(std::move(request), connection);
  std::unique_ptr<protocol::ClientMessage> reply = future.get();
  if (!reply) {
    // Only another holder of the same future could have taken the reply; none exists, so this is a fault.
    throw exception::IOException("TransactionalObject::invoke", "The call completed without a reply");
  }
  return reply;
}

int64_t TransactionalObject::getThreadId() { return static_cast<int64_t>(util::getThreadId()); }

}  // namespace proxy
}  // namespace client
}  // namespace korvane
