// TransactionContext.
#include "korvane/client/TransactionContext.h"

#include "korvane/client/connection/Connection.h"
#include "korvane/client/connection/ConnectionManager.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/spi/ClientContext.h"

namespace korvane {
namespace client {

// Ties one transaction to one connection: the connection is picked while the context is built, and
// the proxy made from it carries out begin, commit and rollback. The proxy is built from options_,
// clientContext_ and connection_, so the class must declare it after them.
TransactionContext::TransactionContext(spi::ClientContext& clientContext, const TransactionOptions& options)
    : CONNECT_ATTEMPTS(5),
      clientContext_(clientContext),
      options_(options),
      connection_(clientContext.getConnectionManager().getRandomConnection(CONNECT_ATTEMPTS)),
      proxy_(options_, clientContext_, connection_) {}

void TransactionContext::beginTransaction() { proxy_.begin(); }

void TransactionContext::commitTransaction() { proxy_.commit(); }

void TransactionContext::rollbackTransaction() { proxy_.rollback(); }

std::string TransactionContext::getTxnId() const { return proxy_.getTxnId(); }

// Asks for a random connection anew; connection_ and the proxy keep the one they have.
boost::shared_ptr<connection::Connection> TransactionContext::connect() {
  return clientContext_.getConnectionManager().getRandomConnection(CONNECT_ATTEMPTS);
}

// Lets transactional objects be reached only between begin and the end of the transaction. The
// pointer leads to a member of this context, so the caller must neither delete it nor use it after
// the context is gone.
txn::TransactionProxy* TransactionContext::activeProxyFor(const std::string& name) {
  if (proxy_.getState() != txn::TxnState::ACTIVE) {
    throw exception::IllegalStateException(
        "TransactionContext::getMap(const std::string& name)",
        "No transaction is found while accessing transactional object -> [" + name + "]!");
  }
  return &proxy_;
}

}  // namespace client
}  // namespace korvane
