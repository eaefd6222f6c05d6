// set_reader_sample: prints every item of the shared set "set", as the set writer sample left it.
#include <iostream>
#include <string>
#include <vector>

#include "korvane/client/ISet.h"
#include "korvane/client/KorvaneClient.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  ISet<std::string> set = client.getSet<std::string>("set");
  std::vector<std::string> items = set.toArray();
  for (const std::string& item : items) std::cout << item << std::endl;

  std::cout << "Reading finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
