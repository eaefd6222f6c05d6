// EntryListener: the interface an application implements to receive the entry events of a map.
#ifndef KORVANE_CLIENT_ENTRYLISTENER_H_
#define KORVANE_CLIENT_ENTRYLISTENER_H_

#include "korvane/client/EntryEvent.h"
#include "korvane/client/MapEvent.h"

namespace korvane {
namespace client {

// Borrowed by the library: it must stay alive while it is registered. Every operation runs on
// "kv.inListener", one event at a time for the whole client, so an operation must not block. It must not
// wait for the reply of a request either (only that thread could read it): a blocking call of the client
// made here (a map get, a put, ...) throws IllegalStateException at once. Hand such work to a thread of
// your own. Whatever leaves an operation, of any type, is logged at WARNING and the registration stays.
template <typename K, typename V>
class EntryListener {
 public:
  virtual ~EntryListener() {}

  virtual void entryAdded(const EntryEvent<K, V>& event) = 0;
  virtual void entryRemoved(const EntryEvent<K, V>& event) = 0;
  virtual void entryUpdated(const EntryEvent<K, V>& event) = 0;
  virtual void entryEvicted(const EntryEvent<K, V>& event) = 0;
  virtual void entryExpired(const EntryEvent<K, V>& event) = 0;
  virtual void entryMerged(const EntryEvent<K, V>& event) = 0;
  virtual void mapEvicted(const MapEvent& event) = 0;
  virtual void mapCleared(const MapEvent& event) = 0;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_ENTRYLISTENER_H_
