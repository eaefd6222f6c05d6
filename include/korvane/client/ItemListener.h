// ItemListener: what an application implements to hear of items added to or removed from a collection.
#ifndef KORVANE_CLIENT_ITEMLISTENER_H_
#define KORVANE_CLIENT_ITEMLISTENER_H_

#include "korvane/client/ItemEvent.h"

namespace korvane {
namespace client {

// Owned by the application and borrowed by every registration it is added with: it must stay alive until
// the registration is removed or the client shuts down. Called on "kv.inListener", one event at a time; a
// listener must not block there and must guard what it shares with other threads. A blocking call of the
// client made here would wait for a reply that only this thread reads: it throws IllegalStateException at
// once. Whatever a listener throws, of any type, is logged at WARNING and the registration stays.
template <typename E>
class ItemListener {
 public:
  virtual ~ItemListener() {}

  // Once per item added.
  virtual void itemAdded(const ItemEvent<E>& item) = 0;
  // Once per item removed.
  virtual void itemRemoved(const ItemEvent<E>& item) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ITEMLISTENER_H_
