// collection_changer_sample: puts "foo" and "bar" on the shared queue "queue" and takes two items, so that an
// item listener on the queue sees two additions and two removals.
#include <iostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/IQueue.h"
#include "korvane/client/KorvaneClient.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IQueue<std::string> queue = client.getQueue<std::string>("queue");
  queue.put("foo");
  queue.put("bar");
  // The two oldest items; they are dropped unread.
  boost::shared_ptr<std::string> first = queue.take();
  boost::shared_ptr<std::string> second = queue.take();
  first.reset();
  second.reset();

  std::cout << "Changer Finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
