// TransactionProxy.
#include "korvane/client/txn/TransactionProxy.h"

#include <cstdint>
#include <exception>

#include "korvane/client/TransactionOptions.h"
#include "korvane/client/connection/CallFuture.h"
#include "korvane/client/connection/Connection.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/TransactionCommitCodec.h"
#include "korvane/client/protocol/codec/TransactionCreateCodec.h"
#include "korvane/client/protocol/codec/TransactionRollbackCodec.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/InvocationService.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace txn {

namespace codec = protocol::codec;

// Drives one transaction over a fixed connection: begin() creates it on the member and stores the
// id that commit() and rollback() send back. state_ decides which calls are allowed, moving from
// NOT_STARTED to ACTIVE and then to COMMITTED, ROLLBACK_PENDING or ROLLED_BACK. The thread that
// constructs the proxy becomes its owner, and requests are refused on any other. invoke() sends
// each request and blocks for its reply.
TransactionProxy::TransactionProxy(TransactionOptions& options, spi::ClientContext& client,
                                   boost::shared_ptr<connection::Connection> connection)
    : options_(options),
      client_(client),
      connection_(connection),
      threadId_(util::getThreadId()),
      state_(TxnState::NOT_STARTED),
      startTime_(0) {}

// The reference is to the member itself, so a later begin() changes what the caller sees.
const std::string& TransactionProxy::getTxnId() const { return txnId_; }

TxnState TransactionProxy::getState() const { return state_; }

int TransactionProxy::getTimeoutSeconds() const { return options_.getTimeout(); }

serialization::pimpl::SerializationService& TransactionProxy::getSerializationService() {
  return client_.getSerializationService();
}

spi::InvocationService& TransactionProxy::getInvocationService() { return client_.getInvocationService(); }

boost::shared_ptr<connection::Connection> TransactionProxy::getConnection() { return connection_; }

void TransactionProxy::begin() {
  if (state_ == TxnState::ACTIVE) {
    throw exception::IllegalStateException("TransactionProxy::begin()", "Transaction is already active");
  }
  checkThread();
  // Taken before the create request goes out, so the time spent waiting for its reply counts
  // against the local timeout.
  startTime_ = time(NULL);
  // In 64 bits: every positive int of seconds has its milliseconds.
  const int64_t timeoutMillis = static_cast<int64_t>(options_.getTimeout()) * 1000;
  std::unique_ptr<protocol::ClientMessage> reply =
      invoke(codec::TransactionCreateCodec::RequestParameters::encode(
          timeoutMillis, options_.getDurability(), static_cast<int>(options_.getTransactionType()),
          static_cast<int64_t>(threadId_)));
  txnId_ = codec::TransactionCreateCodec::ResponseParameters::decode(*reply).response;
  // Set last, so a create request that throws, or a reply that cannot be decoded, does not leave
  // the proxy ACTIVE without a transaction id.
  state_ = TxnState::ACTIVE;
}

void TransactionProxy::commit() {
  try {
    if (state_ != TxnState::ACTIVE) {
      throw exception::IllegalStateException("TransactionProxy::commit()", "Transaction is not active");
    }
    checkThread();
    // Checked before sending, so a transaction past its time fails here without a round trip.
    checkTimeout();
    invoke(codec::TransactionCommitCodec::RequestParameters::encode(txnId_, static_cast<int64_t>(threadId_)));
    state_ = TxnState::COMMITTED;
  } catch (...) {
    // The checks above and the request itself all end here when they throw. The state tells
    // rollback() that a commit failed, and the bare rethrow hands the caller the original
    // exception.
    state_ = TxnState::ROLLBACK_PENDING;
    throw;
  }
}

void TransactionProxy::rollback() {
  if (state_ == TxnState::NOT_STARTED || state_ == TxnState::ROLLED_BACK) {
    throw exception::IllegalStateException("TransactionProxy::rollback()", "Transaction is not active");
  }
  // Reached after a failed commit(): the rollback is settled locally, with no request sent and no
  // thread check.
  if (state_ == TxnState::ROLLBACK_PENDING) {
    state_ = TxnState::ROLLED_BACK;
    return;
  }
  // Stays outside the try block, so a call from the wrong thread reaches the caller as an
  // exception and leaves the state as it was.
  checkThread();
  try {
    invoke(
        codec::TransactionRollbackCodec::RequestParameters::encode(txnId_, static_cast<int64_t>(threadId_)));
  } catch (const std::exception&) {
    // The member ends a transaction that is not committed by itself; nothing is left to do here.
  }
  state_ = TxnState::ROLLED_BACK;
}

std::unique_ptr<protocol::ClientMessage> TransactionProxy::invoke(
    std::unique_ptr<protocol::ClientMessage> request) {
  // Every request goes to connection_ rather than to whichever member the service might choose,
  // since begin() opened the transaction there.
  connection::CallFuture future =
      client_.getInvocationService().invokeOnConnection(std::move(request), connection_);
  return future.get();
}

void TransactionProxy::checkThread() const {
  if (util::getThreadId() != threadId_) {
    throw exception::IllegalStateException("TransactionProxy::checkThread()",
                                           "Transaction cannot span multiple threads!");
  }
}

void TransactionProxy::checkTimeout() const {
  // Works in whole seconds, and the last one still passes: started at 100 with a timeout of 30,
  // the difference is 0 at 130 and -1 at 131, which throws.
  if (difftime(startTime_ + options_.getTimeout(), time(NULL)) < 0) {
    throw exception::IllegalStateException("TransactionProxy::checkTimeout()", "Transaction is timed-out!");
  }
}

}  // namespace txn
}  // namespace client
}  // namespace korvane
