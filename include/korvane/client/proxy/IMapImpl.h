// IMapImpl: the untyped proxy of a distributed map, every operation on serialized keys and values.
#ifndef KORVANE_CLIENT_PROXY_IMAPIMPL_H_
#define KORVANE_CLIENT_PROXY_IMAPIMPL_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/EntryArray.h"
#include "korvane/client/map/DataEntryView.h"
#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/query/IterationType.h"
#include "korvane/client/query/PagingPredicate.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename K, typename V>
class RawPointerMap;
}
namespace impl {
class BaseEventHandler;
}
namespace query {
class Predicate;
}
namespace serialization {
class IdentifiedDataSerializable;
class Portable;
}  // namespace serialization

namespace proxy {

// Service name "kv:impl:mapService". A plain value like every proxy (names and the context pointer). Key
// operations go to the owner of the key's partition with the calling thread's id; map-wide and query
// operations to a random member; putAll and getAllData send one request per partition, all in flight at
// once. Time arguments (time to live, lease, time-out) are the platform's long, sent widened and unchanged.
// Every call blocks its thread until the reply; errors reach the caller unchanged. The operations that need
// no conversion are public and serve the typed front end as they are; the blob-level ones are for the front
// ends (IMap<K,V>, adaptor::RawPointerMap<K,V>).
class IMapImpl : public ProxyImpl {
 public:
  typedef serialization::pimpl::Data Data;
  typedef std::pair<Data, Data> DataEntry;

  int size();
  bool isEmpty();
  void clear();
  void evictAll();
  void flush();
  void addIndex(const std::string& attribute, bool ordered);
  // Sends the removal; the member's answer is not read.
  void removeInterceptor(const std::string& id);
  // False, sending nothing, for an id the client does not know; otherwise the registration's handler is
  // dropped and true returned.
  bool removeEntryListener(const std::string& registrationId);

  // The paging arithmetic of a paged query, on an answer that `array` holds sorted: returns [begin, end) of
  // the predicate's current page within it and records the anchors of the pages the answer fills completely
  // (their keys and values are released from the array to the predicate). An empty answer, or a page that
  // starts after its end, gives (0, 0). Computed in 64 bits. `type` is not consulted.
  template <typename K, typename V>
  static std::pair<size_t, size_t> updateAnchor(EntryArray<K, V>& array,
                                                query::PagingPredicate<K, V>& predicate,
                                                query::IterationType type);
  // The anchor walk of updateAnchor, starting after the anchor of page `nearestAnchorPage` (-1: none).
  template <typename K, typename V>
  static void setAnchor(EntryArray<K, V>& array, query::PagingPredicate<K, V>& predicate,
                        int nearestAnchorPage);

 protected:
  IMapImpl(const std::string& instanceName, spi::ClientContext* context);

  // Key operations. A returned blob (the member's value: old, current, removed) is owned by the caller and
  // empty when the reply holds none.
  bool containsKey(const Data& key);
  std::unique_ptr<Data> getData(const Data& key);
  // Time to live 0.
  std::unique_ptr<Data> putData(const Data& key, const Data& value);
  std::unique_ptr<Data> putData(const Data& key, const Data& value, long ttl);
  std::unique_ptr<Data> removeData(const Data& key);
  bool remove(const Data& key, const Data& value);
  void deleteEntry(const Data& key);
  bool tryRemove(const Data& key, long timeout);
  bool tryPut(const Data& key, const Data& value, long timeout);
  void putTransient(const Data& key, const Data& value, long ttl);
  // The value already present; empty when this one was stored.
  std::unique_ptr<Data> putIfAbsentData(const Data& key, const Data& value, long ttl);
  bool replace(const Data& key, const Data& oldValue, const Data& newValue);
  std::unique_ptr<Data> replaceData(const Data& key, const Data& value);
  void set(const Data& key, const Data& value, long ttl);
  // Lease -1; returns once the calling thread holds the lock.
  void lock(const Data& key);
  void lock(const Data& key, long leaseTime);
  bool isLocked(const Data& key);
  // Lease -1.
  bool tryLock(const Data& key, long timeout);
  // The member's error (such as IllegalMonitorStateException) for a key the thread does not hold.
  void unlock(const Data& key);
  void forceUnlock(const Data& key);
  // Empty when the key has no entry.
  std::unique_ptr<map::DataEntryView> getEntryViewData(const Data& key);
  bool evict(const Data& key);

  bool containsValue(const Data& value);
  std::string addInterceptor(const serialization::Portable& interceptor);
  std::string addInterceptor(const serialization::IdentifiedDataSerializable& interceptor);

  // Query answers, in the member's order.
  std::vector<Data> keySetData();
  std::vector<Data> valuesData();
  std::vector<DataEntry> entrySetData();
  std::vector<Data> keySetData(const serialization::IdentifiedDataSerializable& predicate);
  std::vector<Data> valuesData(const serialization::IdentifiedDataSerializable& predicate);
  std::vector<DataEntry> entrySetData(const serialization::IdentifiedDataSerializable& predicate);
  std::vector<Data> keySetForPagingPredicateData(const serialization::IdentifiedDataSerializable& predicate);
  // Pairs, not values alone: the page is ordered and anchored by its keys.
  std::vector<DataEntry> valuesForPagingPredicateData(
      const serialization::IdentifiedDataSerializable& predicate);
  std::vector<DataEntry> entrySetForPagingPredicateData(
      const serialization::IdentifiedDataSerializable& predicate);

  // Takes the entries over and sends each partition's, in ascending partition id, before waiting for any
  // reply. Not atomic across partitions: the first failure is thrown, and partitions already sent may have
  // been written. Nothing is sent for no entries.
  void putAll(std::vector<DataEntry> entries);
  // Takes the keys over; the found entries grouped by ascending partition id, each partition's in its
  // reply's order. A failure gives no partial result.
  std::vector<DataEntry> getAllData(std::vector<Data> keys);

  // Listener registrations, all with event flags 255 and local-only false. The handler is taken over; the
  // returned id names the registration for removeEntryListener.
  std::string addEntryListener(impl::BaseEventHandler* handler, bool includeValue);
  std::string addEntryListener(impl::BaseEventHandler* handler, const query::Predicate& predicate,
                               bool includeValue);
  // Registered with the owner of the key's partition; the key is taken over.
  std::string addEntryListener(impl::BaseEventHandler* handler, Data key, bool includeValue);

 private:
  template <typename K, typename V>
  friend class adaptor::RawPointerMap;

  static int64_t threadId();
  // Encodes Codec's request of `fields`, sends it to a random member and decodes the reply.
  template <typename Codec, typename... Fields>
  typename Codec::ResponseParameters invokeOnRandomMember(const Fields&... fields);
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#include "korvane/client/proxy/IMapImpl-inl.h"

#endif  // KORVANE_CLIENT_PROXY_IMAPIMPL_H_
