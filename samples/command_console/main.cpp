// command_console: an interactive console over one cluster; reads commands line by line from standard input.
#include <exception>
#include <iostream>
#include <string>

#include "CommandConsole.h"
#include "ConsoleOutput.h"
#include "korvane/client/Address.h"
#include "korvane/client/ClientConfig.h"
#include "korvane/client/KorvaneClient.h"

int main() {
  korvane::client::ClientConfig config;
  config.addAddress(korvane::client::Address("127.0.0.1", 5701));
  korvane::client::KorvaneClient client(config);

  CommandConsole console(client);
  silent = false;
  // The first requests reach the cluster before the first prompt.
  console.getMap().size();
  console.getQueue().size();

  while (true) {
    mout << "korvane[" << console.getNamespace() << "] > ";
    std::string line;
    // An exhausted input ends the console as quit does.
    if (!std::getline(std::cin, line)) endConsoleProcess();
    try {
      console.handleCommand(line);
    } catch (const std::exception& e) {
      mout << e.what() << "\n";
    }
  }
}
