// queue_producer_sample: puts the numbers 1 to 99 on the shared queue "queue", one a second, then the end
// marker -1 at which the queue consumer sample stops.
#include <iostream>

#include "korvane/client/IQueue.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/Util.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IQueue<int> queue = client.getQueue<int>("queue");
  for (int i = 1; i <= 99; ++i) {
    queue.put(i);
    std::cout << "Producing: " << i << std::endl;
    korvane::util::sleep(1);
  }
  queue.put(-1);

  std::cout << "Producer Finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
