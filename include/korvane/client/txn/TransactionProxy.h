// TransactionProxy: the client side of one transaction: its id, connection, creating thread and state
// machine of begin, commit and rollback.
#ifndef KORVANE_CLIENT_TXN_TRANSACTIONPROXY_H_
#define KORVANE_CLIENT_TXN_TRANSACTIONPROXY_H_

#include <ctime>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/txn/TxnState.h"

namespace korvane {
namespace client {
class TransactionOptions;
namespace connection {
class Connection;
}
namespace protocol {
class ClientMessage;
}
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization
namespace spi {
class ClientContext;
class InvocationService;
}  // namespace spi

namespace txn {

class TransactionProxyTestPeer;

// Owned by its TransactionContext, whose options it reads (borrowed: the context neither copies nor moves).
// Every request of the transaction goes over the one connection; begin, commit and rollback check that the
// calling thread is the one that built the proxy. Not thread-safe: a transaction belongs to one thread, and
// calls from another fail the thread check where one is made. Exceptions leave with their own class.
class TransactionProxy {
 public:
  TransactionProxy(TransactionOptions& options, spi::ClientContext& client,
                   boost::shared_ptr<connection::Connection> connection);

  TransactionProxy(const TransactionProxy&) = delete;
  TransactionProxy& operator=(const TransactionProxy&) = delete;

  // Empty before the first successful begin.
  const std::string& getTxnId() const;
  TxnState getState() const;
  int getTimeoutSeconds() const;
  serialization::pimpl::SerializationService& getSerializationService();
  spi::InvocationService& getInvocationService();
  boost::shared_ptr<connection::Connection> getConnection();

  // Starts a transaction (in any state but ACTIVE): sends the create request with the time-out in
  // milliseconds and becomes ACTIVE with the id the member returns. IllegalStateException "Transaction is
  // already active" or the thread check's; a failure leaves state and id unchanged.
  void begin();
  // Commits an ACTIVE transaction of this thread within its time-out; any failure (the state test
  // included) first moves the state to ROLLBACK_PENDING and then passes on.
  void commit();
  // NOT_STARTED or ROLLED_BACK: IllegalStateException "Transaction is not active". ROLLBACK_PENDING: becomes
  // ROLLED_BACK without a request or thread check. Otherwise checks the thread, sends the rollback (whose
  // failures are dropped) and becomes ROLLED_BACK.
  void rollback();

  // Sends the request over the transaction's connection and waits for the owned reply on this thread.
  std::unique_ptr<protocol::ClientMessage> invoke(std::unique_ptr<protocol::ClientMessage> request);

 private:
  friend class TransactionProxyTestPeer;

  // IllegalStateException ("TransactionProxy::checkThread()", "Transaction cannot span multiple threads!").
  void checkThread() const;
  // IllegalStateException ("TransactionProxy::checkTimeout()", "Transaction is timed-out!") once the
  // time-out has passed since begin (at exactly start + time-out it has not).
  void checkTimeout() const;

  TransactionOptions& options_;
  spi::ClientContext& client_;
  boost::shared_ptr<connection::Connection> connection_;
  const long threadId_;
  std::string txnId_;
  TxnState state_;
  time_t startTime_;
};

}  // namespace txn
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TXN_TRANSACTIONPROXY_H_
