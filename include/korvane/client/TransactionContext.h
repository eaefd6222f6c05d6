// TransactionContext: the application's handle of one transaction at a time, pinned to one connection and
// to the thread that built it.
#ifndef KORVANE_CLIENT_TRANSACTIONCONTEXT_H_
#define KORVANE_CLIENT_TRANSACTIONCONTEXT_H_

#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/TransactionOptions.h"
#include "korvane/client/TransactionalList.h"
#include "korvane/client/TransactionalMap.h"
#include "korvane/client/TransactionalMultiMap.h"
#include "korvane/client/TransactionalQueue.h"
#include "korvane/client/TransactionalSet.h"
#include "korvane/client/txn/TransactionProxy.h"

namespace korvane {
namespace client {
namespace connection {
class Connection;
}
namespace spi {
class ClientContext;
}

class TransactionContextTestPeer;

// Handed out by KorvaneClient::newTransactionContext. It can be neither copied nor moved (its proxy refers
// to its own options, and transactional objects taken from it point at its proxy); returning it by value
// from the client builds it in place. It must outlive the transactional objects taken from it and must not
// outlive the client. A transaction neither committed nor rolled back sends nothing when the context goes.
//
// Threads: a context and the transactional objects taken from it belong to the thread that built the context.
// Every request carries the calling thread's id, and begin, commit and rollback from another thread throw
// IllegalStateException ("Transaction cannot span multiple threads!").
//
// Failures: those of every front end (KorvaneClient.h), except that every request of the transaction goes
// over the context's one connection and none is sent elsewhere on its own: a lost connection fails the call
// with IOException ("Connection closed."). The transaction's own states throw IllegalStateException: begin
// of an active transaction ("Transaction is already active"), commit or rollback of one that is not
// ("Transaction is not active"), commit after the time-out ("Transaction is timed-out!"); a failed commit
// leaves the transaction to be rolled back.
//
// Time units: the transaction's time-out is in seconds (TransactionOptions::setTimeout; sent in
// milliseconds); the time-outs of the transactional queue's offer and poll are milliseconds.
class TransactionContext {
 public:
  // Takes a random connection (CONNECT_ATTEMPTS attempts); when none can be had, the connection manager's
  // exception passes to the caller.
  TransactionContext(spi::ClientContext& clientContext, const TransactionOptions& options);

  TransactionContext(const TransactionContext&) = delete;
  TransactionContext& operator=(const TransactionContext&) = delete;
  TransactionContext(TransactionContext&&) = delete;
  TransactionContext& operator=(TransactionContext&&) = delete;

  // TransactionProxy's begin, commit and rollback; whatever they throw passes on.
  void beginTransaction();
  void commitTransaction();
  void rollbackTransaction();

  // The transaction's id, empty before the first successful begin.
  std::string getTxnId() const;

  // A new random connection, taken like the context's own.
  boost::shared_ptr<connection::Connection> connect();

  // Transactional objects by name over this context's transaction, made locally (nothing is sent); they
  // must not outlive the context. Unless the transaction is ACTIVE each throws IllegalStateException
  // ("TransactionContext::getMap(const std::string& name)", "No transaction is found while accessing
  // transactional object -> [" + name + "]!").
  template <typename K, typename V>
  TransactionalMap<K, V> getMap(const std::string& name) {
    return TransactionalMap<K, V>(name, activeProxyFor(name));
  }
  template <typename K, typename V>
  TransactionalMultiMap<K, V> getMultiMap(const std::string& name) {
    return TransactionalMultiMap<K, V>(name, activeProxyFor(name));
  }
  template <typename E>
  TransactionalQueue<E> getQueue(const std::string& name) {
    return TransactionalQueue<E>(name, activeProxyFor(name));
  }
  template <typename E>
  TransactionalSet<E> getSet(const std::string& name) {
    return TransactionalSet<E>(name, activeProxyFor(name));
  }
  template <typename E>
  TransactionalList<E> getList(const std::string& name) {
    return TransactionalList<E>(name, activeProxyFor(name));
  }

 private:
  friend class TransactionContextTestPeer;

  // The proxy for a transactional object named `name`; IllegalStateException
  // ("TransactionContext::getMap(const std::string& name)", "No transaction is found while accessing
  // transactional object -> [" + name + "]!") unless the transaction is ACTIVE. For the typed accessors.
  txn::TransactionProxy* activeProxyFor(const std::string& name);

  const int CONNECT_ATTEMPTS;
  spi::ClientContext& clientContext_;
  TransactionOptions options_;
  boost::shared_ptr<connection::Connection> connection_;
  txn::TransactionProxy proxy_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_TRANSACTIONCONTEXT_H_
