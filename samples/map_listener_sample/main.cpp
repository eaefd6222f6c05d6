// map_listener_sample: loads the map "map", prints its values and entries through the raw-pointer map, then
// prints the entry events it receives for ten seconds on the whole map and ten seconds with a key predicate.
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "korvane/client/DataArray.h"
#include "korvane/client/EntryArray.h"
#include "korvane/client/EntryEvent.h"
#include "korvane/client/EntryListener.h"
#include "korvane/client/IMap.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/MapEvent.h"
#include "korvane/client/adaptor/RawPointerMap.h"
#include "korvane/client/query/GreaterLessPredicate.h"
#include "korvane/client/query/QueryConstants.h"
#include "korvane/util/Util.h"

namespace {

typedef korvane::client::EntryEvent<std::string, std::string> Event;

// Called on "kv.inListener" while the main thread sleeps; one line per event.
class MyEntryListener : public korvane::client::EntryListener<std::string, std::string> {
 public:
  void entryAdded(const Event& event) override { std::cout << "[entryAdded] " << event << std::endl; }
  void entryRemoved(const Event& event) override { std::cout << "[entryRemoved] " << event << std::endl; }
  void entryUpdated(const Event& event) override { std::cout << "[entryUpdated] " << event << std::endl; }
  void entryEvicted(const Event& event) override { std::cout << "[entryEvicted] " << event << std::endl; }
  void entryExpired(const Event& event) override { std::cout << "[entryExpired] " << event << std::endl; }
  void entryMerged(const Event& event) override { std::cout << "[entryMerged] " << event << std::endl; }
  void mapEvicted(const korvane::client::MapEvent& event) override {
    std::cout << "[mapEvicted] " << event << std::endl;
  }
  void mapCleared(const korvane::client::MapEvent& event) override {
    std::cout << "[mapCleared] " << event << std::endl;
  }
};

}  // namespace

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IMap<std::string, std::string> map = client.getMap<std::string, std::string>("map");
  adaptor::RawPointerMap<std::string, std::string> rawMap(map);

  // These puts run before any listener is registered, so they are not meant to show up among the
  // events printed later.
  rawMap.put("1", "Tokyo");
  rawMap.put("2", "Paris");
  rawMap.put("3", "New York");
  std::cout << "Finished loading map" << std::endl;

  // Values and entries are fetched by two separate calls, so the two sizes can differ if another
  // client changes the map in between.
  std::unique_ptr<DataArray<std::string> > values = rawMap.values();
  std::unique_ptr<EntryArray<std::string, std::string> > entries = rawMap.entrySet();
  std::cout << "There are " << values->size() << " values in the map" << std::endl;
  std::cout << "There are " << entries->size() << " entries in the map" << std::endl;

  for (size_t i = 0; i < entries->size(); ++i) {
    // The key is only borrowed from the array, which must stay alive while it is printed.
    const std::string* key = entries->getKey(i);
    if (key != nullptr) {
      // The value is moved out to an owner that frees it at the end of the block. It is taken once
      // per index, and only for entries that have a key.
      std::unique_ptr<std::string> value = entries->releaseValue(i);
      std::cout << "(Key, Value) for index " << i << " is: (" << *key << ", " << (value ? *value : "NULL")
                << ")" << std::endl;
    } else {
      std::cout << "The key at index " << i << " is NULL" << std::endl;
    }
  }

  // One listener object serves both registrations in turn, so its lines look the same in both
  // phases.
  MyEntryListener listener;
  // The returned id is the handle for ending this registration, so it is kept until the removal
  // after the sleep.
  std::string registrationId = rawMap.addEntryListener(listener, true);
  std::cout << "EntryListener registered" << std::endl;
  // The main thread only waits here; the event lines come from the listener thread during these
  // ten seconds.
  korvane::util::sleep(10);
  // Removed before the second registration, because the id variable is reused for it. With both
  // active, an event matching the predicate would also be printed twice.
  rawMap.removeEntryListener(registrationId);

  {
    // Keys of at least 7; the predicate is only needed for the registration request.
    query::GreaterLessPredicate<int> predicate(query::QueryConstants::getKeyAttributeName(), 7, true, false);
    // The same variable now holds the id of the filtered registration, which the last removal call
    // uses.
    registrationId = rawMap.addEntryListener(listener, predicate, true);
  }
  korvane::util::sleep(10);
  rawMap.removeEntryListener(registrationId);

  std::cout << "Finished" << std::endl;

  // Frees the values array, then the entry array with the keys it still owns. Values released in
  // the loop are already gone, so nothing is freed twice.
  values.reset();
  entries.reset();
  return 0;
}
