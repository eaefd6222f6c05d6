// queue_sample: offers three cities to the shared queue "queue", lists it, looks at its head and takes one
// item, all through the raw-pointer queue.
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "korvane/client/DataArray.h"
#include "korvane/client/IQueue.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/adaptor/RawPointerQueue.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IQueue<std::string> queue = client.getQueue<std::string>("queue");
  adaptor::RawPointerQueue<std::string> rawQueue(queue);

  rawQueue.offer("Tokyo");
  rawQueue.offer("Paris");
  rawQueue.offer("New York");
  std::cout << "Finished loading queue" << std::endl;

  std::unique_ptr<DataArray<std::string> > items = rawQueue.toArray();
  // Its own request: other programs may have changed the queue since the array was taken.
  std::cout << "There are " << rawQueue.size() << " values in the queue" << std::endl;
  for (size_t i = 0; i < items->size(); ++i) {
    const std::string* item = items->get(i);
    if (item != nullptr) {
      std::cout << "Value: " << *item << std::endl;
    } else {
      std::cout << "Value " << i << " is NULL" << std::endl;
    }
  }

  std::unique_ptr<std::string> head = rawQueue.peek();
  if (head) {
    std::cout << "Head of the queue is " << *head << std::endl;
  } else {
    std::cout << "Head of the queue is NULL" << std::endl;
  }

  std::unique_ptr<std::string> taken = rawQueue.take();
  if (taken) {
    std::cout << "Take operation returned " << *taken << std::endl;
  } else {
    std::cout << "Take operation returned NULL" << std::endl;
  }
  std::cout << "Finished" << std::endl;
  return 0;
}
