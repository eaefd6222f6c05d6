// set_writer_sample: adds four cities to the shared set "set" for the set reader sample.
#include <iostream>
#include <string>

#include "korvane/client/ISet.h"
#include "korvane/client/KorvaneClient.h"

int main() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  ISet<std::string> set = client.getSet<std::string>("set");
  set.add("Tokyo");
  set.add("Paris");
  set.add("London");
  set.add("New York");

  std::cout << "Putting finished!" << std::endl;
  std::cout << "Finished" << std::endl;
  return 0;
}
