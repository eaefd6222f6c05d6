// Template definitions of EntryEventHandler; included by EntryEventHandler.h only.
#ifndef KORVANE_CLIENT_IMPL_ENTRYEVENTHANDLER_INL_H_
#define KORVANE_CLIENT_IMPL_ENTRYEVENTHANDLER_INL_H_

#include <map>
#include <utility>

#include "korvane/client/Address.h"
#include "korvane/client/MapEvent.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/UserCode.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace impl {

// Turns one raw entry event into a call on the application's listener. handleEntry runs dispatch
// under a guard that hands failures to logFailure; dispatch sends map-wide events straight to the
// listener and passes the others to fireEntryEvent, which deserializes the blobs and picks the
// listener method by event type. Both paths name the originating member through memberOf, which
// gives a substitute when the uuid is not known. The blobs are moved along this path, so each is
// handed on once.
template <typename K, typename V, typename BaseType>
EntryEventHandler<K, V, BaseType>::EntryEventHandler(
    const std::string& instanceName, spi::ClusterService& clusterService,
    serialization::pimpl::SerializationService& serializationService, EntryListener<K, V>& listener,
    bool includeValue)
    : instanceName_(instanceName),
      clusterService_(clusterService),
      serializationService_(serializationService),
      listener_(listener),
      includeValue_(includeValue) {}

template <typename K, typename V, typename BaseType>
EntryEventHandler<K, V, BaseType>::~EntryEventHandler() {}

template <typename K, typename V, typename BaseType>
void EntryEventHandler<K, V, BaseType>::handleEntry(std::unique_ptr<serialization::pimpl::Data> key,
                                                    std::unique_ptr<serialization::pimpl::Data> value,
                                                    std::unique_ptr<serialization::pimpl::Data> oldValue,
                                                    std::unique_ptr<serialization::pimpl::Data> mergingValue,
                                                    const int32_t& eventType, const std::string& uuid,
                                                    const int32_t& numberOfAffectedEntries) {
  // Nothing of an application's failure may leave here: it would reach the read thread of every
  // connection's replies.
  util::callUserCode(
      "EntryListener",
      [&] {
        // The blobs are given up here, but eventType and uuid are only read, so the failure
        // handler below can still name the event type.
        dispatch(std::move(key), std::move(value), std::move(oldValue), std::move(mergingValue), eventType,
                 uuid, numberOfAffectedEntries);
      },
      [&](const exception::IException&, const char* text) { logFailure(eventType, text); });
}

template <typename K, typename V, typename BaseType>
void EntryEventHandler<K, V, BaseType>::dispatch(std::unique_ptr<serialization::pimpl::Data> key,
                                                 std::unique_ptr<serialization::pimpl::Data> value,
                                                 std::unique_ptr<serialization::pimpl::Data> oldValue,
                                                 std::unique_ptr<serialization::pimpl::Data> mergingValue,
                                                 int32_t eventType, const std::string& uuid,
                                                 int32_t numberOfAffectedEntries) {
  // These two types concern the whole map: the listener gets a MapEvent with the number of
  // affected entries, and the key and value blobs are not deserialized. Both must be caught here,
  // because the switch in fireEntryEvent has no case for them.
  if (eventType == EntryEventType::EVICT_ALL || eventType == EntryEventType::CLEAR_ALL) {
    MapEvent event(memberOf(uuid), EntryEventType(eventType), instanceName_, numberOfAffectedEntries);
    if (eventType == EntryEventType::CLEAR_ALL) {
      listener_.mapCleared(event);
    } else {
      listener_.mapEvicted(event);
    }
    return;
  }
  fireEntryEvent(std::move(key), std::move(value), std::move(oldValue), std::move(mergingValue), eventType,
                 uuid);
}

// Builds the typed event completely before it calls the listener. If a conversion throws, no
// listener method runs for this event, and handleEntry's guard deals with the failure.
template <typename K, typename V, typename BaseType>
void EntryEventHandler<K, V, BaseType>::fireEntryEvent(
    std::unique_ptr<serialization::pimpl::Data> key, std::unique_ptr<serialization::pimpl::Data> value,
    std::unique_ptr<serialization::pimpl::Data> oldValue,
    std::unique_ptr<serialization::pimpl::Data> mergingValue, int32_t eventType, const std::string& uuid) {
  std::unique_ptr<V> valueObject;
  std::unique_ptr<V> oldValueObject;
  std::unique_ptr<V> mergingValueObject;
  // Without includeValue the three value objects stay null even if the frame carried blobs for
  // them, which also saves their conversion. The key below is converted in either case.
  if (includeValue_) {
    valueObject = toObject<V>(value);
    oldValueObject = toObject<V>(oldValue);
    mergingValueObject = toObject<V>(mergingValue);
  }
  // The key is null in the event when the frame brought no key blob.
  std::unique_ptr<K> keyObject = toObject<K>(key);
  EntryEvent<K, V> event(instanceName_, memberOf(uuid), EntryEventType(eventType), std::move(keyObject),
                         std::move(valueObject), std::move(oldValueObject), std::move(mergingValueObject));
  switch (eventType) {
    case EntryEventType::ADDED:
      listener_.entryAdded(event);
      break;
    case EntryEventType::REMOVED:
      listener_.entryRemoved(event);
      break;
    case EntryEventType::UPDATED:
      listener_.entryUpdated(event);
      break;
    case EntryEventType::EVICTED:
      listener_.entryEvicted(event);
      break;
    case EntryEventType::EXPIRED:
      listener_.entryExpired(event);
      break;
    case EntryEventType::MERGED:
      listener_.entryMerged(event);
      break;
    // An event type without a case reaches no listener method and is not logged; its key, and its
    // values if included, have been converted by then.
    default:
      break;
  }
}

// Returns a copy of the member, so the event does not depend on the member list after the lookup.
// An unknown uuid, such as that of a member no longer in the list, is not an error: the event is
// still delivered, with a member that has the given uuid, a default Address and no attributes.
template <typename K, typename V, typename BaseType>
Member EntryEventHandler<K, V, BaseType>::memberOf(const std::string& uuid) {
  std::unique_ptr<Member> member = clusterService_.getMember(uuid);
  if (member) {
    return *member;
  }
  util::ILogger::getLogger()->warning(
      "[EntryEventHandler::handleEntry] The event of map " + instanceName_ + " comes from member uuid " +
      uuid + ", which is not in the member list; it is delivered with no member address.");
  return Member(Address(), uuid, false, std::map<std::string, std::string>());
}

// Separates an absent blob, which gives null here without a call to the service, from a blob that
// is present, whose conversion is left to the service.
template <typename K, typename V, typename BaseType>
template <typename T>
std::unique_ptr<T> EntryEventHandler<K, V, BaseType>::toObject(
    const std::unique_ptr<serialization::pimpl::Data>& data) {
  if (!data) {
    return std::unique_ptr<T>();
  }
  return serializationService_.template toObject<T>(*data);
}

// Reports an event whose handling failed; nothing is queued or tried again, so the listener does
// not get this event a second time.
template <typename K, typename V, typename BaseType>
void EntryEventHandler<K, V, BaseType>::logFailure(int32_t eventType, const char* what) {
  // The fixed text and an int of at most 11 characters, such as -2147483648, need 70 characters
  // plus the terminator, so 100 is enough. The map name and the failure text have no fixed length
  // and are therefore appended as strings instead of being formatted into the buffer.
  char prefix[100];
  util::snprintf(prefix, sizeof(prefix), "[EntryEventHandler::handleEntry] The event of type %d on map ",
                 static_cast<int>(eventType));
  util::ILogger::getLogger()->warning(std::string(prefix) + instanceName_ +
                                      " failed and is dropped: " + what);
}

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_ENTRYEVENTHANDLER_INL_H_
