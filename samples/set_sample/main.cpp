// set_sample: loads three cities into the shared set "set", lists it through the raw-pointer set and removes
// one of them.
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "korvane/client/DataArray.h"
#include "korvane/client/ISet.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/adaptor/RawPointerSet.h"

// Adds three cities to a set, fetches its content as an array, prints that array and then removes
// one city. The array is taken before the removal, so Tokyo can still be listed although it is
// removed afterwards.
int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  ISet<std::string> set = client.getSet<std::string>("set");
  adaptor::RawPointerSet<std::string> rawSet(set);

  rawSet.add("Tokyo");
  rawSet.add("Paris");
  rawSet.add("New York");
  std::cout << "Finished loading set" << std::endl;

  std::unique_ptr<DataArray<std::string> > items = rawSet.toArray();
  // The size is a request of its own and can differ from the array's length if another client
  // changes the set in between.
  std::cout << "There are " << rawSet.size() << " values in the set" << std::endl;
  for (size_t i = 0; i < items->size(); ++i) {
    const std::string* item = (*items)[i];
    if (item != nullptr) {
      std::cout << "Value: " << *item << std::endl;
    } else {
      std::cout << "Value " << i << " is NULL" << std::endl;
    }
  }

  // The result tells whether the item was there; another client may have removed it since the add.
  if (rawSet.remove("Tokyo")) {
    std::cout << "Removed Tokyo from set" << std::endl;
  } else {
    std::cout << "Could not remove Tokyo from set. It did not exist." << std::endl;
  }
  std::cout << "Finished" << std::endl;
  return 0;
}
