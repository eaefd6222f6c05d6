// list_reader_sample: prints every item of the shared list "list" in list order.
#include <iostream>
#include <string>
#include <vector>

#include "korvane/client/IList.h"
#include "korvane/client/KorvaneClient.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IList<std::string> list = client.getList<std::string>("list");
  std::vector<std::string> items = list.toArray();
  for (const std::string& item : items) std::cout << item << std::endl;

  std::cout << "Reading finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
