// korvane_sample_peer: a small client the sample smoke tests use to prepare and inspect the objects the
// sample programs share on a test member.
//   korvane_sample_peer <port> <command> <object> [<argument>...]
// Prints only its answers, one line each; log lines below SEVERE are off.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/IMap.h"
#include "korvane/client/IQueue.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/MultiMap.h"
#include "korvane/client/Ringbuffer.h"
#include "korvane/util/ILogger.h"

namespace {

const char* const kUsage =
    "usage: korvane_sample_peer <port> <command> <object> [<argument>...]\n"
    "  queue-offer <queue> <int>...      puts the numbers on the queue of numbers\n"
    "  queue-ints <queue>                prints the queue's numbers, head first\n"
    "  queue-strings <queue>             prints the queue's texts, head first\n"
    "  map-put <map> <key> <value>       puts a text entry\n"
    "  map-entries <map>                 prints key=value per entry, sorted\n"
    "  multimap-entries <multimap>       prints key=value per entry, sorted\n"
    "  ringbuffer-size <ringbuffer>      prints the number of items\n";

typedef std::vector<std::pair<std::string, std::string> > TextEntries;

// Takes the entries by value so that it can sort its own copy. Pairs sort by key and then by
// value, which fixes the order of several values under one multimap key and lets a test compare
// the output literally.
void printSorted(TextEntries entries) {
  std::sort(entries.begin(), entries.end());
  for (const std::pair<std::string, std::string>& entry : entries)
    std::cout << entry.first << "=" << entry.second << "\n";
}

// Returns the process exit code: 0 when the command ran, 2 for a usage error. Failures of the
// client leave as exceptions and become 1 in main.
int run(korvane::client::KorvaneClient& client, const std::string& command, const std::string& object,
        const std::vector<std::string>& arguments) {
  if (command == "queue-offer") {
    korvane::client::IQueue<int> queue = client.getQueue<int>(object);
    // Numbers are put in argument order. Text without a leading number is put as 0, and an empty
    // argument list puts nothing and still succeeds.
    for (const std::string& number : arguments) queue.put(std::atoi(number.c_str()));
  } else if (command == "queue-ints") {
    for (int item : client.getQueue<int>(object).toArray()) std::cout << item << "\n";
  } else if (command == "queue-strings") {
    for (const std::string& item : client.getQueue<std::string>(object).toArray()) std::cout << item << "\n";
  } else if (command == "map-put" && arguments.size() == 2) {
    // Reached only with exactly two arguments; map-put with any other count falls through to the
    // usage branch below.
    client.getMap<std::string, std::string>(object).put(arguments[0], arguments[1]);
  } else if (command == "map-entries") {
    printSorted(client.getMap<std::string, std::string>(object).entrySet());
  } else if (command == "multimap-entries") {
    printSorted(client.getMultiMap<std::string, std::string>(object).entrySet());
  } else if (command == "ringbuffer-size") {
    std::cout << client.getRingbuffer<std::string>(object)->size() << "\n";
  } else {
    std::cerr << kUsage;
    return 2;
  }
  // Pushes the answers out before control returns to main and the client is destroyed.
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Program name, port, command and object make four; what follows is optional.
  if (argc < 4) {
    std::cerr << kUsage;
    return 2;
  }
  // Text that does not start with a number gives 0, which the range check rejects together with
  // negative ports.
  const int port = std::atoi(argv[1]);
  if (port <= 0 || port > 65535) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    korvane::client::ClientConfig config;
    config.addAddress(korvane::client::Address("127.0.0.1", port));
    // Set before the client is built from the configuration, so that its start already runs at
    // this level and log lines do not mix with the answers.
    config.setLogLevel(korvane::util::SEVERE);
    korvane::client::KorvaneClient client(config);
    // With argc 4 both pointers are equal and the argument list is empty. The client was built
    // first, so even an unknown command needs a client that could be constructed.
    return run(client, argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "korvane_sample_peer: " << e.what() << "\n";
    return 1;
  }
}
