// ringbuffer_sample: prints the capacity of the ringbuffer "myringbuffer", adds two items, prints its size
// and reads the first item back by its sequence.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/Ringbuffer.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  boost::shared_ptr<Ringbuffer<std::string> > ringbuffer = client.getRingbuffer<std::string>("myringbuffer");
  std::cout << "Capacity of the ringbuffer is:" << ringbuffer->capacity() << std::endl;

  const int64_t sequence = ringbuffer->add("First Item");
  std::cout << "Added the first item at sequence " << sequence << std::endl;
  ringbuffer->add("Second item");
  std::cout << "There are " << ringbuffer->size() << " items in the ring buffer " << std::endl;

  std::unique_ptr<std::string> item = ringbuffer->readOne(sequence);
  if (item) std::cout << "The item at read at sequence " << sequence << " is " << *item << std::endl;

  std::cout << "Finished" << std::endl;
  return 0;
}
