// queue_consumer_sample: takes numbers from the shared queue "queue" until the end marker -1, then puts the
// marker back so that every further consumer stops too.
#include <iostream>

#include <boost/shared_ptr.hpp>

#include "korvane/client/IQueue.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/Util.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IQueue<int> queue = client.getQueue<int>("queue");
  while (true) {
    boost::shared_ptr<int> item = queue.take();
    if (item) {
      std::cout << "Consumed: " << *item << std::endl;
      if (*item == -1) break;
    } else {
      std::cout << "Retrieved item is null." << std::endl;
    }
    korvane::util::sleep(5);
  }
  queue.put(-1);

  std::cout << "Consumer Finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
