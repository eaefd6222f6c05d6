// list_sample: empties the shared list "list", loads three cities and reads a slice, one item and the whole
// list back through the raw-pointer list.
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "korvane/client/DataArray.h"
#include "korvane/client/IList.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/adaptor/RawPointerList.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IList<std::string> list = client.getList<std::string>("list");
  adaptor::RawPointerList<std::string> rawList(list);

  std::cout << "There are " << rawList.size() << " values initally in the list" << std::endl;
  // The list is shared, so this also removes items that other clients, such as the list writer
  // sample, have put there.
  rawList.clear();
  std::cout << "After clear operation, there are " << rawList.size() << " values in the list" << std::endl;

  rawList.add("Tokyo");
  rawList.add("Paris");
  rawList.add("New York");
  std::cout << "Finished loading list" << std::endl;
  std::cout << "There are " << rawList.size() << " values in the list" << std::endl;

  std::unique_ptr<DataArray<std::string> > items = rawList.subList(0, 2);
  std::cout << "Got sublist between indexes 0 and 2. Size is:" << items->size() << std::endl;
  for (size_t i = 0; i < items->size(); ++i) {
    // A borrowed pointer: the array keeps the item, so it is not deleted here and must not be used
    // once the array is gone.
    const std::string* item = items->get(i);
    if (item != nullptr) {
      std::cout << "Value: " << *item << std::endl;
    } else {
      std::cout << "Value " << i << " is NULL" << std::endl;
    }
  }

  // This item has its own owner, so it stays valid when the array variable is assigned again
  // below.
  std::unique_ptr<std::string> second = rawList.get(1);
  if (second) {
    std::cout << "Item at index 1 is " << *second << std::endl;
  } else {
    std::cout << "Item at index 1 is NULL" << std::endl;
  }

  // The assignment frees the sublist array, and with it the items that get only lent out.
  items = rawList.toArray();
  for (size_t i = 0; i < items->size(); ++i) {
    // Unlike get, release hands the item over, so each one is freed at the end of its round. The
    // array is left to be freed separately, and no index is released twice.
    std::unique_ptr<std::string> item = items->release(i);
    if (item) {
      std::cout << "Value: " << *item << std::endl;
    } else {
      std::cout << "Value " << i << " is NULL" << std::endl;
    }
  }
  std::cout << "Finished" << std::endl;

  // The item first, then the array, as the program took them.
  second.reset();
  items.reset();
  return 0;
}
