// list_writer_sample: appends four cities to the shared list "list" for the list reader sample.
#include <iostream>
#include <string>

#include "korvane/client/IList.h"
#include "korvane/client/KorvaneClient.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IList<std::string> list = client.getList<std::string>("list");
  list.add("Tokyo");
  list.add("Paris");
  list.add("London");
  list.add("New York");

  std::cout << "Putting finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
