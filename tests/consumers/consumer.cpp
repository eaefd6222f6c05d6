// An application of the library's users: connects to the member at 127.0.0.1:<port>, puts one map entry and
// reads it back. Built outside the project's own tree, against an installed copy and with add_subdirectory
// (scripts/check-consumers.sh).
#include <cstdlib>
#include <iostream>
#include <string>

#include <korvane/client/KorvaneClient.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: consumer <member port>" << std::endl;
    return 2;
  }
  korvane::client::ClientConfig config;
  config.addAddress(korvane::client::Address("127.0.0.1", std::atoi(argv[1])));
  korvane::client::KorvaneClient client(config);
  korvane::client::IMap<int, std::string> map = client.getMap<int, std::string>("consumer");
  map.put(1, "Paris");
  boost::shared_ptr<std::string> value = map.get(1);
  client.shutdown();
  if (!value || *value != "Paris") {
    std::cerr << "consumer: the map did not give back the value put" << std::endl;
    return 1;
  }
  std::cout << "consumer: put and got 1 -> " << *value << std::endl;
  return 0;
}
