// item_listener_sample: counts the item events of the shared queue "queue" during five seconds, such as
// those the collection changer sample causes.
#include <iostream>
#include <string>

#include "korvane/client/IQueue.h"
#include "korvane/client/ItemEvent.h"
#include "korvane/client/ItemListener.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/AtomicInt.h"
#include "korvane/util/Util.h"

namespace {

// Called on "kv.inListener" while the main thread sleeps; the counters are read by the main thread.
class ItemListenerImpl : public korvane::client::ItemListener<std::string> {
 public:
  ItemListenerImpl() : numAdded_(0), numRemoved_(0) {}

  void itemAdded(const korvane::client::ItemEvent<std::string>& item) override {
    std::cout << "Item added:" << item.getItem() << std::endl;
    ++numAdded_;
  }

  void itemRemoved(const korvane::client::ItemEvent<std::string>& item) override {
    std::cout << "Item removed:" << item.getItem() << std::endl;
    ++numRemoved_;
  }

  int getNumAdded() const { return numAdded_; }
  int getNumRemoved() const { return numRemoved_; }

 private:
  korvane::util::AtomicInt numAdded_;
  korvane::util::AtomicInt numRemoved_;
};

}  // namespace

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IQueue<std::string> queue = client.getQueue<std::string>("queue");
  ItemListenerImpl listener;
  std::string registrationId = queue.addItemListener(listener, true);
  std::cout << "Registered the listener with registration id:" << registrationId
            << "Waiting for the listener events!" << std::endl;

  korvane::util::sleep(5);

  std::cout << "Received " << listener.getNumAdded() << " items addition and " << listener.getNumRemoved()
            << " items removal events." << std::endl;

  if (queue.removeItemListener(registrationId)) {
    std::cout << "Removed the item listener with registration id " << registrationId << std::endl;
  } else {
    std::cout << "Failed to remove the item listener with registration id " << registrationId << std::endl;
  }

  std::cout << "Finished" << std::endl;
  return 0;
}
