// Template definitions of ItemEventHandler.
#ifndef KORVANE_CLIENT_IMPL_ITEMEVENTHANDLER_INL_H_
#define KORVANE_CLIENT_IMPL_ITEMEVENTHANDLER_INL_H_

#include <map>

#include "korvane/client/Address.h"
#include "korvane/client/Member.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/client/spi/ClusterService.h"
#include "korvane/util/UserCode.h"

namespace korvane {
namespace client {
namespace impl {

// Carries one item event from the codec base to the application's listener. The base calls
// handleItem, which runs dispatch inside a guard for application failures; dispatch turns the blob
// and the uuid into an ItemEvent and chooses the listener call by the type code. The steps share
// no changing state: the fields are set here once, and each event is built afresh on the stack.
template <typename E, typename BaseType>
ItemEventHandler<E, BaseType>::ItemEventHandler(
    const std::string& instanceName, spi::ClusterService& clusterService,
    serialization::pimpl::SerializationService& serializationService, ItemListener<E>& listener,
    bool includeValue)
    : instanceName_(instanceName),
      clusterService_(clusterService),
      serializationService_(serializationService),
      listener_(listener),
      includeValue_(includeValue) {}

template <typename E, typename BaseType>
ItemEventHandler<E, BaseType>::~ItemEventHandler() {}

// The blob stays owned by this call's parameter and is only lent to dispatch, so it outlives the
// listener call.
template <typename E, typename BaseType>
void ItemEventHandler<E, BaseType>::handleItem(std::unique_ptr<serialization::pimpl::Data> item,
                                               const std::string& uuid, const int32_t& eventType) {
  // Nothing of an application's failure may leave here: it would reach the read thread of every
  // connection's replies.
  util::callUserCodeOrWarn(
      "ItemListener", [&] { dispatch(item, uuid, eventType); },
      [&] {
        return "[ItemEventHandler::handleItem] The item event of " + instanceName_ +
               " failed and is dropped: ";
      });
}

template <typename E, typename BaseType>
void ItemEventHandler<E, BaseType>::dispatch(const std::unique_ptr<serialization::pimpl::Data>& item,
                                             const std::string& uuid, int32_t eventType) {
  // Stays empty when items were not asked for or the event carries none. The event then holds a
  // default-made E, so for an int the listener sees 0, the same as for a real item 0.
  std::unique_ptr<E> object;
  if (includeValue_ && item) object = serializationService_.template toObject<E>(*item);
  std::unique_ptr<Member> member = clusterService_.getMember(uuid);
  // A member that left (or is not listed yet) is named by its uuid alone.
  Member sender = member ? *member : Member(Address(), uuid, false, std::map<std::string, std::string>());
  // Built before the type is examined, so an item with an unlisted type is still deserialized
  // first.
  ItemEvent<E> event(instanceName_, sender, ItemEventType(static_cast<ItemEventType::Type>(eventType)),
                     object ? *object : E());
  switch (eventType) {
    case ItemEventType::ADDED:
      listener_.itemAdded(event);
      break;
    case ItemEventType::REMOVED:
      listener_.itemRemoved(event);
      break;
    default:
      break;
  }
}

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_ITEMEVENTHANDLER_INL_H_
