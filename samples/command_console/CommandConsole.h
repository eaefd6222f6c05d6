// CommandConsole: runs the console's command lines against the map and queue of the current namespace and
// against the client's cluster view.
#ifndef KORVANE_SAMPLES_COMMAND_CONSOLE_COMMANDCONSOLE_H_
#define KORVANE_SAMPLES_COMMAND_CONSOLE_COMMANDCONSOLE_H_

#include <string>
#include <vector>

#include "korvane/client/IMap.h"
#include "korvane/client/IQueue.h"
#include "korvane/client/KorvaneClient.h"

// One instance on main's stack; every call runs on the main thread. Commands print through mout and moutPtr
// (silenced in silent mode) unless they say otherwise; a failing command throws to the caller, after what
// it printed so far.
class CommandConsole {
 public:
  // Borrows the client, which must outlive the console. Namespace "default", echo off.
  explicit CommandConsole(korvane::client::KorvaneClient& client);

  CommandConsole(const CommandConsole&) = delete;
  CommandConsole& operator=(const CommandConsole&) = delete;

  // Runs one input line (without its line end). Exceptions of the commands reach the caller, except those
  // of q.offer, q.take, q.poll and a timed m.tryLock, which the commands handle themselves. quit and exit
  // end the process.
  void handleCommand(std::string line);

  const std::string& getNamespace() const { return namespace_; }

  // Front ends of the namespace's objects, made locally without a request.
  korvane::client::IMap<std::string, std::string> getMap();
  korvane::client::IQueue<std::string> getQueue();

  void printGeneralCommands();
  void printQueueCommands();
  void printMapCommands();

 private:
  typedef std::vector<std::string> Words;

  // Throws std::invalid_argument naming `usage` when the line has fewer than `count` words.
  static void requireWords(const Words& words, size_t count, const char* usage);
  // Throws std::invalid_argument naming `usage`: the loop prints it as the command's usage line.
  [[noreturn]] static void failUsage(const char* usage);

  // General commands.
  void handleHelp();
  void handleSilent(const Words& words);
  void handleEcho(const Words& words);
  void handleNamespace(const Words& words);
  void handleWho();

  // Commands on the object the first word's prefix names ("m." map, "q." queue; others act on nothing).
  void handleSize(const Words& words);
  void handleClear(const Words& words);
  void handleDestroy(const Words& words);
  void handleIterator(const Words& words);
  void handleContains(const Words& words);

  // Queue commands.
  void handleQueueOffer(const Words& words);
  void handleQueueTake();
  void handleQueuePoll(const Words& words);
  void handleQueuePeek();
  void handleQueueCapacity();
  void handleQueueOfferMany(const Words& words);
  void handleQueuePollMany(const Words& words);

  // Map commands.
  void handleMapReplace(const Words& words);
  void handleMapPutIfAbsent(const Words& words);
  void handleMapPut(const Words& words);
  void handleMapGet(const Words& words);
  void handleMapGetMapEntry(const Words& words);
  void handleMapRemove(const Words& words);
  void handleMapEvict(const Words& words);
  void handleMapPutMany(const Words& words);
  void handleMapGetMany(const Words& words);
  void handleMapRemoveMany(const Words& words);
  void handleMapKeys();
  void handleMapValues();
  void handleMapEntries();
  void handleMapLock(const Words& words);
  void handleMapTryLock(const Words& words);
  void handleMapUnlock(const Words& words);

  korvane::client::KorvaneClient& client_;
  std::string namespace_;
  bool echo_;
};

// Ends the process at once with status 0, after flushing standard output; the client is not shut down.
[[noreturn]] void endConsoleProcess();

#endif  // KORVANE_SAMPLES_COMMAND_CONSOLE_COMMANDCONSOLE_H_
