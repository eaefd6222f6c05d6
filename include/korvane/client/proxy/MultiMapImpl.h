// MultiMapImpl: the untyped proxy of a distributed multimap (any number of values per key); every operation
// is one request on serialized keys and values.
#ifndef KORVANE_CLIENT_PROXY_MULTIMAPIMPL_H_
#define KORVANE_CLIENT_PROXY_MULTIMAPIMPL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename K, typename V>
class RawPointerMultiMap;
}
namespace impl {
class BaseEventHandler;
}

namespace proxy {

// Service name "kv:impl:multiMapService". A plain value made locally (names and the borrowed context
// pointer); it stores no partition id: key operations go to the owner of the key's partition, map-wide ones
// to a random member. Every call blocks the caller until the reply; failures (error replies, a closed
// connection, the resend limit) reach the caller unchanged. No argument is checked here: blobs, leases and
// time-outs go into the request as given. Any number of threads may use one proxy.
//
// Locks: the member judges ownership by the calling thread's id (util::getThreadId() widened to 64 bits),
// which the key operations carry, so lock, tryLock and unlock of one key belong together only on one
// thread; forceUnlock and isLocked carry none. Lease and time-out are in the member's units (milliseconds
// on the test member).
class MultiMapImpl : public ProxyImpl {
 public:
  typedef serialization::pimpl::Data Data;
  typedef std::pair<Data, Data> DataEntry;

  // Sends nothing; the context is borrowed and must outlive the proxy.
  MultiMapImpl(const std::string& instanceName, spi::ClientContext* context);
  ~MultiMapImpl() override;

  // True when the pair was added (the member's value collection may refuse a duplicate).
  bool put(const Data& key, const Data& value);
  // The key's values in the member's order (empty when none); the caller owns the blobs.
  std::vector<Data> getData(const Data& key);
  // Removes the key; the values it had.
  std::vector<Data> removeData(const Data& key);
  // True when that pair was there and was removed.
  bool remove(const Data& key, const Data& value);
  std::vector<Data> keySetData();
  std::vector<Data> valuesData();
  // Every (key, value) pair; a key appears once per value.
  std::vector<DataEntry> entrySetData();
  bool containsKey(const Data& key);
  bool containsValue(const Data& value);
  bool containsEntry(const Data& key, const Data& value);
  // The number of values the member reports.
  int size();
  void clear();
  int valueCount(const Data& key);

  // Returns once the calling thread holds the key's lock (re-entrant); lease -1: no lease.
  void lock(const Data& key);
  // The lease widened with its sign.
  void lock(const Data& key, long leaseTime);
  bool isLocked(const Data& key);
  // Lease 2147483647 and time-out 0: does not wait; true when the lock was taken.
  bool tryLock(const Data& key);
  // Waits at most `timeout` for the lock (lease 2147483647).
  bool tryLock(const Data& key, long timeout);
  // The member's error (such as IllegalMonitorStateException) when the thread does not hold the lock.
  void unlock(const Data& key);
  // Releases the lock whoever holds it.
  void forceUnlock(const Data& key);

  // Registers `handler` (taken over, also on failure; the registration owns it) for the entry events of the
  // whole multimap on a random member. It must derive from
  // MultiMapAddEntryListenerCodec::AbstractEventHandler. Returns the registration id.
  std::string addEntryListener(impl::BaseEventHandler* handler, bool includeValue);
  // The same for the events of one key, with the owner of its partition; the handler must derive from
  // MultiMapAddEntryListenerToKeyCodec::AbstractEventHandler. The key is taken over.
  std::string addEntryListener(impl::BaseEventHandler* handler, Data key, bool includeValue);
  // False, sending nothing, for an id the client does not know (never returned, or already removed);
  // otherwise the registration's handler is dropped and true returned.
  bool removeEntryListener(const std::string& registrationId);

 private:
  // For the client context's serialization service.
  template <typename K, typename V>
  friend class adaptor::RawPointerMultiMap;

  static int64_t threadId();
  // Sends to a random member and decodes the reply's `response` field.
  template <typename T, typename ResponseParameters>
  T invokeOnRandomMember(std::unique_ptr<protocol::ClientMessage> request);
  bool tryLockWith(const Data& key, int64_t timeout);
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_MULTIMAPIMPL_H_
