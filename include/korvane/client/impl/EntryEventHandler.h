// EntryEventHandler: turns the entry events of one listener registration into calls of an EntryListener.
#ifndef KORVANE_CLIENT_IMPL_ENTRYEVENTHANDLER_H_
#define KORVANE_CLIENT_IMPL_ENTRYEVENTHANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "korvane/client/EntryListener.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
class SerializationService;
}
}  // namespace serialization
namespace spi {
class ClusterService;
}

namespace impl {

// BaseType is a listener codec's AbstractEventHandler (map or multimap), which decodes each event frame and
// calls handleEntry. The handler belongs to its registration and runs on "kv.inListener". It keeps its own
// copy of the map's name (the front end that registered it may be gone); the services and the listener are
// borrowed: the services live as long as the client, the listener must outlive the registration.
//
// Events: types 16 and 32 reach mapEvicted and mapCleared; 1, 2, 4, 8, 128 and 64 the entry operations;
// any other code is dropped silently. Values are deserialized only when the registration asked for them,
// the key always. A sender whose uuid is not in the client's member list is named by a placeholder member
// (no address, that uuid), and a WARNING is logged; the event is still delivered. Whatever a listener or a
// deserialization throws is logged at WARNING and the event dropped: the registration stays, and the read
// thread goes on.
template <typename K, typename V, typename BaseType>
class EntryEventHandler : public BaseType {
 public:
  EntryEventHandler(const std::string& instanceName, spi::ClusterService& clusterService,
                    serialization::pimpl::SerializationService& serializationService,
                    EntryListener<K, V>& listener, bool includeValue);
  ~EntryEventHandler() override;

  void handleEntry(std::unique_ptr<serialization::pimpl::Data> key,
                   std::unique_ptr<serialization::pimpl::Data> value,
                   std::unique_ptr<serialization::pimpl::Data> oldValue,
                   std::unique_ptr<serialization::pimpl::Data> mergingValue, const int32_t& eventType,
                   const std::string& uuid, const int32_t& numberOfAffectedEntries) override;

 private:
  void dispatch(std::unique_ptr<serialization::pimpl::Data> key,
                std::unique_ptr<serialization::pimpl::Data> value,
                std::unique_ptr<serialization::pimpl::Data> oldValue,
                std::unique_ptr<serialization::pimpl::Data> mergingValue, int32_t eventType,
                const std::string& uuid, int32_t numberOfAffectedEntries);
  // The per-entry path: deserializes what the registration asked for and calls one listener operation.
  void fireEntryEvent(std::unique_ptr<serialization::pimpl::Data> key,
                      std::unique_ptr<serialization::pimpl::Data> value,
                      std::unique_ptr<serialization::pimpl::Data> oldValue,
                      std::unique_ptr<serialization::pimpl::Data> mergingValue, int32_t eventType,
                      const std::string& uuid);
  Member memberOf(const std::string& uuid);
  template <typename T>
  std::unique_ptr<T> toObject(const std::unique_ptr<serialization::pimpl::Data>& data);
  void logFailure(int32_t eventType, const char* what);

  const std::string instanceName_;
  spi::ClusterService& clusterService_;
  serialization::pimpl::SerializationService& serializationService_;
  EntryListener<K, V>& listener_;
  const bool includeValue_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#include "korvane/client/impl/EntryEventHandler-inl.h"

#endif  // KORVANE_CLIENT_IMPL_ENTRYEVENTHANDLER_H_
