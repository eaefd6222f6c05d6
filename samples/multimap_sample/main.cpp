// multimap_sample: loads the multimap "multimap", prints its values and entries, adds a second value to key
// "1" and prints that key's values, all through the raw-pointer multimap.
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "korvane/client/DataArray.h"
#include "korvane/client/EntryArray.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/MultiMap.h"
#include "korvane/client/adaptor/RawPointerMultiMap.h"

// Walks a multimap through its whole use: three keys are loaded, the values and the entries are
// fetched as two separate requests, and the fetched entries are printed. A second value then goes
// under key "1", and that key's values are read back. All calls go through the raw-pointer
// adaptor, which is built over the typed multimap obtained from the client.
int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  MultiMap<std::string, std::string> multiMap = client.getMultiMap<std::string, std::string>("multimap");
  adaptor::RawPointerMultiMap<std::string, std::string> rawMultiMap(multiMap);

  rawMultiMap.put("1", "Tokyo");
  rawMultiMap.put("2", "Paris");
  rawMultiMap.put("3", "New York");
  std::cout << "Finished loading multimap" << std::endl;

  std::unique_ptr<DataArray<std::string> > values = rawMultiMap.values();
  std::unique_ptr<EntryArray<std::string, std::string> > entries = rawMultiMap.entrySet();
  std::cout << "There are " << values->size() << " values in the multimap" << std::endl;
  const size_t entryCount = entries->size();
  std::cout << "There are " << entryCount << " entries in the multimap" << std::endl;

  for (size_t i = 0; i < entryCount; ++i) {
    const std::string* key = entries->getKey(i);
    if (key != nullptr) {
      // The value is looked up only once the key is known to be there; both pointers belong to the
      // entry array and are not freed here.
      const std::string* value = entries->getValue(i);
      std::cout << "(Key, Value) for index " << i << " is: (" << *key << ", "
                << (value != nullptr ? *value : "NULL") << ")" << std::endl;
    } else {
      std::cout << "The key at index " << i << " is NULL" << std::endl;
    }
  }

  // The entry array was fetched before this put, so Istanbul is not in what was printed above.
  rawMultiMap.put("1", "Istanbul");
  std::cout << "Put the second value for key '1' into the multimap" << std::endl;

  // The assignment frees the array of all values, so pointers taken from it must not be used past
  // this line.
  values = rawMultiMap.get("1");
  std::cout << "There are " << values->size()
            << " values for key '1' in the multimap. These are:" << std::endl;
  for (size_t i = 0; i < values->size(); ++i) {
    const std::string* value = values->get(i);
    std::cout << (value != nullptr ? *value : "NULL") << std::endl;
  }

  std::cout << "Finished" << std::endl;

  values.reset();
  entries.reset();
  return 0;
}
