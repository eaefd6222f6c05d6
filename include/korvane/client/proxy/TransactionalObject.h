// TransactionalObject: the base of every transactional proxy; names one distributed object and sends its
// requests over the connection of the transaction it was taken from.
#ifndef KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_H_
#define KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
}
namespace txn {
class TransactionProxy;
}

namespace proxy {

// A small local value (two names and a borrowed pointer to the transaction); making, copying or dropping one
// sends nothing. It must not be used after its TransactionContext is destroyed or its client shut down.
// Every request goes over the transaction's one connection, not routed by partition, and carries the object
// name, the transaction id as it is at that moment and the calling thread's id ahead of its own fields.
// Nothing is checked locally: a request of an ended transaction is still sent, and the member's refusal
// (TransactionNotActiveException, TransactionTimedOutException, ...) reaches the caller as its own class.
// Any number of threads may call one proxy at once; each blocks until its own reply and sends its own id.
class TransactionalObject {
 public:
  // Copies both names; `transaction` is borrowed.
  TransactionalObject(const std::string& serviceName, const std::string& objectName,
                      txn::TransactionProxy* transaction);
  // Frees the names only.
  virtual ~TransactionalObject();

  const std::string& getServiceName() const;
  const std::string& getName() const;

  // A copy of the transaction's id (empty before its first begin).
  std::string getTransactionId() const;
  // The transaction's time-out in milliseconds (120000 for the default options); a time-out whose
  // milliseconds do not fit a 32-bit int gives the largest int.
  int getTimeoutInMilliseconds() const;

  // Calls onDestroy, then sends the destroy-proxy request (object name, service name) over the
  // transaction's connection and returns without waiting: the member's answer, and any error in it, is
  // dropped. An exception raised while handing the request over (a closed client) reaches the caller.
  void destroy();

 protected:
  // Called by destroy before its request; does nothing here.
  virtual void onDestroy();

  // Sends the request (taken over) over the transaction's connection and returns the owned reply, or
  // throws what the call failed with. Blocks the calling thread.
  std::unique_ptr<protocol::ClientMessage> invoke(std::unique_ptr<protocol::ClientMessage> request);

  // invoke, then ResponseParameters::decode of the reply; returns its `response` field (an owned nullable
  // blob passes to the caller). The reply is freed also when decoding throws.
  template <typename T, typename ResponseParameters>
  T invokeAndGetResult(std::unique_ptr<protocol::ClientMessage> request);

  // The object's blob, by the transaction's serialization service.
  template <typename T>
  serialization::pimpl::Data toData(const T& object);
  // The object a blob holds, owned by the caller; empty for the null blob.
  template <typename T>
  std::unique_ptr<T> toObject(const serialization::pimpl::Data& data);
  // The object a nullable reply holds, owned by the result; empty when there was none.
  template <typename T>
  boost::shared_ptr<T> toShared(const std::unique_ptr<serialization::pimpl::Data>& data);
  // Copies of the objects the blobs hold, in order (a null blob gives a default-constructed T).
  template <typename T>
  std::vector<T> toObjects(const std::vector<serialization::pimpl::Data>& data);

  // The calling thread's id, widened with its sign, as every request carries it.
  static int64_t getThreadId();

  // The transaction (borrowed), for its serialization service.
  txn::TransactionProxy& getTransaction() const { return *transaction_; }

 private:
  std::string serviceName_;
  std::string name_;
  txn::TransactionProxy* transaction_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#include "korvane/client/proxy/TransactionalObject-inl.h"

#endif  // KORVANE_CLIENT_PROXY_TRANSACTIONALOBJECT_H_
