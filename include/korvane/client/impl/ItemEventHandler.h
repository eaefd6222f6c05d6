// ItemEventHandler: turns the decoded item events (204) of one listener registration into calls of the
// application's ItemListener.
#ifndef KORVANE_CLIENT_IMPL_ITEMEVENTHANDLER_H_
#define KORVANE_CLIENT_IMPL_ITEMEVENTHANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "korvane/client/ItemListener.h"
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

// BaseType is the AbstractEventHandler nested in an item-listener codec (a set's, a queue's, a list's); it
// decodes each event frame and calls handleItem. Made with `new` by a typed front end and handed to its
// proxy's addItemListener; from then on the registration owns it. The handler keeps its own copy of the
// collection's name, so the front end that registered it may be gone; the two services and the listener are
// borrowed (the listener must stay alive while registered). Runs on "kv.inListener", one event at a time.
template <typename E, typename BaseType>
class ItemEventHandler : public BaseType {
 public:
  ItemEventHandler(const std::string& instanceName, spi::ClusterService& clusterService,
                   serialization::pimpl::SerializationService& serializationService,
                   ItemListener<E>& listener, bool includeValue);
  ~ItemEventHandler() override;

  ItemEventHandler(const ItemEventHandler&) = delete;
  ItemEventHandler& operator=(const ItemEventHandler&) = delete;

  // Deserializes the item when items were asked for, finds the sending member and calls itemAdded (type 1)
  // or itemRemoved (type 2); other types are dropped silently. Whatever the deserialization or the
  // listener throws, of any type, is logged at WARNING and the event dropped, so that the read thread goes
  // on and the registration stays.
  void handleItem(std::unique_ptr<serialization::pimpl::Data> item, const std::string& uuid,
                  const int32_t& eventType) override;

 private:
  void dispatch(const std::unique_ptr<serialization::pimpl::Data>& item, const std::string& uuid,
                int32_t eventType);

  const std::string instanceName_;
  spi::ClusterService& clusterService_;
  serialization::pimpl::SerializationService& serializationService_;
  ItemListener<E>& listener_;
  const bool includeValue_;
};

}  // namespace impl
}  // namespace client
}  // namespace korvane

#include "korvane/client/impl/ItemEventHandler-inl.h"

#endif  // KORVANE_CLIENT_IMPL_ITEMEVENTHANDLER_H_
