// CommandConsole: dispatch, the general commands, the help text and the commands that act on the object
// their prefix names.
#include "CommandConsole.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "ConsoleOutput.h"
#include "TextUtil.h"
#include "korvane/client/Cluster.h"
#include "korvane/client/Member.h"

namespace {

// The kind of object a command acts on. `kNone` stands for a word with neither prefix; the
// handlers then call no distributed object and go on with their default results.
enum class Target { kMap, kQueue, kNone };

// Only the first two characters decide: "m.size" gives `kMap`, "q.size" gives `kQueue` and
// "x.size" gives `kNone`.
Target targetOf(const std::string& command) {
  if (startsWith(command, "m.")) return Target::kMap;
  if (startsWith(command, "q.")) return Target::kQueue;
  return Target::kNone;
}

// Writes through `mout`, so the caller must lift silent mode first if the text has to appear. The
// closing empty line separates one help section from the next.
void printLines(const char* const* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) mout << lines[i] << "\n";
  mout << "\n";
}

}  // namespace

// Does not return. `_Exit` need not write out buffered output, so both streams are flushed
// beforehand; `std::cout` goes first because it may pass its text on to the buffer of `stdout`.
void endConsoleProcess() {
  std::cout.flush();
  std::fflush(stdout);
  // At once: the client's threads are still running, so no exit handlers may tear down what they use.
  std::_Exit(0);
}

CommandConsole::CommandConsole(korvane::client::KorvaneClient& client)
    : client_(client), namespace_("default"), echo_(false) {}

// Asks the client on each call instead of keeping the map, so a change made by `ns` takes effect
// with the next command. The map and the queue share the one name in `namespace_`.
korvane::client::IMap<std::string, std::string> CommandConsole::getMap() {
  return client_.getMap<std::string, std::string>(namespace_);
}

korvane::client::IQueue<std::string> CommandConsole::getQueue() {
  return client_.getQueue<std::string>(namespace_);
}

// `count` includes the command word itself: 2 means the command and one argument. Surplus words
// are accepted.
void CommandConsole::requireWords(const Words& words, size_t count, const char* usage) {
  if (words.size() < count) failUsage(usage);
}

// The exception leaves `handleCommand` too, which has no handler for it, so whoever passes lines
// in must catch it to keep the console going.
void CommandConsole::failUsage(const char* usage) {
  throw std::invalid_argument(std::string("usage: ") + usage);
}

// Runs one input line: echo, skip, split, then the first matching branch. Tests by `contains` or
// `startsWith` accept many words, so a new command whose name includes, say, ".size" must be
// tested before that branch or it is never reached.
void CommandConsole::handleCommand(std::string line) {
  if (echo_) mout << line << "\n";
  // Comment lines are still echoed, as the echo comes first. An empty line must stop here, before
  // `words[0]` is read.
  if (line.empty() || startsWith(line, "//")) return;

  const Words words = split(line, ' ');
  const std::string& first = words[0];
  // A prefix test: "helpme" shows the help as well.
  if (startsWith(first, "help")) {
    handleHelp();
  } else if (equals(first, "silent")) {
    handleSilent(words);
  } else if (equals(first, "shutdown")) {
    // Ends the client only; the console goes on accepting lines until "quit" or "exit".
    client_.shutdown();
  } else if (equals(first, "echo")) {
    handleEcho(words);
  } else if (equals(first, "ns")) {
    handleNamespace(words);
  } else if (equals(first, "who")) {
    handleWho();
  } else if (contains(first, ".size")) {
    // From here to ".contains" the maps and queues share handlers: "m.size" and "q.size" both
    // arrive in `handleSize`, which tells them apart with `targetOf`.
    handleSize(words);
  } else if (contains(first, ".clear")) {
    handleClear(words);
  } else if (contains(first, ".destroy")) {
    handleDestroy(words);
  } else if (contains(first, ".iterator")) {
    handleIterator(words);
  } else if (contains(first, ".contains")) {
    handleContains(words);
  } else if (equals(first, "q.offer")) {
    handleQueueOffer(words);
  } else if (equals(first, "q.take")) {
    handleQueueTake();
  } else if (equals(first, "q.poll")) {
    handleQueuePoll(words);
  } else if (equals(first, "q.peek")) {
    handleQueuePeek();
  } else if (equals(first, "q.capacity")) {
    handleQueueCapacity();
  } else if (equals(first, "q.offermany")) {
    handleQueueOfferMany(words);
  } else if (equals(first, "q.pollmany")) {
    handleQueuePollMany(words);
  } else if (equals(first, "m.replace")) {
    handleMapReplace(words);
  } else if (equals(first, "m.putIfAbsent")) {
    handleMapPutIfAbsent(words);
  } else if (equals(first, "m.put")) {
    handleMapPut(words);
  } else if (equals(first, "m.get")) {
    handleMapGet(words);
  } else if (equals(first, "m.getMapEntry")) {
    handleMapGetMapEntry(words);
  } else if (equals(first, "m.remove")) {
    handleMapRemove(words);
  } else if (equals(first, "m.evict")) {
    handleMapEvict(words);
  } else if (equals(first, "m.putmany") || equals(first, "m.putAll")) {
    handleMapPutMany(words);
  } else if (equals(first, "m.getmany")) {
    handleMapGetMany(words);
  } else if (equals(first, "m.removemany")) {
    handleMapRemoveMany(words);
  } else if (equals(first, "m.keys")) {
    handleMapKeys();
  } else if (equals(first, "m.values")) {
    handleMapValues();
  } else if (equals(first, "m.entries")) {
    handleMapEntries();
  } else if (equals(first, "m.lock")) {
    handleMapLock(words);
  } else if (equals(first, "m.tryLock")) {
    handleMapTryLock(words);
  } else if (equals(first, "m.unlock")) {
    handleMapUnlock(words);
  } else if (equals(first, "quit") || equals(first, "exit")) {
    // Leaves the process on the spot, without calling `client_.shutdown()`.
    endConsoleProcess();
  } else {
    // An unknown command is answered with a hint and is no error; nothing is thrown.
    mout << "type 'help' for help"
         << "\n";
  }
}

void CommandConsole::handleHelp() {
  // Help must show even after "silent true", so the flag is lifted for the listing and then put
  // back to what the user had chosen.
  const bool wasSilent = silent;
  silent = false;
  mout << "Commands:"
       << "\n";
  printGeneralCommands();
  printQueueCommands();
  printMapCommands();
  silent = wasSilent;
}

// Without its word the mode stays as it is.
void CommandConsole::handleSilent(const Words& words) {
  if (words.size() > 1) silent = toValue<bool>(words[1]);
}

void CommandConsole::handleEcho(const Words& words) {
  if (words.size() < 2) return;
  // Takes effect from the next line, because `handleCommand` echoes before it dispatches: with
  // echo off, "echo true" is not echoed itself, whereas a later "echo false" still is.
  echo_ = toValue<bool>(words[1]);
  mout << "echo: " << echo_ << "\n";
}

void CommandConsole::handleNamespace(const Words& words) {
  if (words.size() < 2) return;
  // Only the second word is used, so "ns a b" selects "a". No object is looked up until a map or
  // queue command needs one.
  namespace_ = words[1];
  mout << "_namespace: " << namespace_ << "\n";
}

// Written straight to standard output: the member list shows in silent mode too.
void CommandConsole::handleWho() {
  // One copy of the list serves both the count and the lines below, so the two agree even if
  // membership changes meanwhile.
  const std::vector<korvane::client::Member> members = client_.getCluster().getMembers();
  std::cout << "Members [" << members.size() << "]  {" << std::endl;
  for (const korvane::client::Member& member : members) std::cout << "\t" << member << std::endl;
  std::cout << "}" << std::endl;
}

void CommandConsole::handleSize(const Words& words) {
  // Stays 0 when the prefix names no object, so "x.size" prints "Size = 0".
  int size = 0;
  switch (targetOf(words[0])) {
    case Target::kMap:
      size = getMap().size();
      break;
    case Target::kQueue:
      size = getQueue().size();
      break;
    case Target::kNone:
      break;
  }
  mout << "Size = " << size << "\n";
}

void CommandConsole::handleClear(const Words& words) {
  switch (targetOf(words[0])) {
    case Target::kMap:
      getMap().clear();
      break;
    case Target::kQueue:
      getQueue().clear();
      break;
    case Target::kNone:
      break;
  }
  mout << "Cleared all."
       << "\n";
}

// Acts on the distributed object itself, not just its contents. No handle is kept here, so a later
// command on the same name asks the client for the object afresh.
void CommandConsole::handleDestroy(const Words& words) {
  switch (targetOf(words[0])) {
    case Target::kMap:
      getMap().destroy();
      break;
    case Target::kQueue:
      getQueue().destroy();
      break;
    case Target::kNone:
      break;
  }
  mout << "Destroyed!"
       << "\n";
}

void CommandConsole::handleIterator(const Words& words) {
  // Only the exact second word "remove" empties the object; with any other word the command just
  // lists.
  const bool remove = words.size() > 1 && equals(words[1], "remove");
  std::vector<std::string> items;
  switch (targetOf(words[0])) {
    case Target::kMap: {
      korvane::client::IMap<std::string, std::string> map = getMap();
      // The keys are fetched before `clear`, or the listing would have nothing left to show.
      // `items` is a local copy, so printing it later does not depend on the map.
      items = map.keySet();
      if (remove) map.clear();
      break;
    }
    case Target::kQueue: {
      korvane::client::IQueue<std::string> queue = getQueue();
      // `toArray` is used only to read the items; with "remove" it is the `clear` after it that
      // empties the queue.
      items = queue.toArray();
      if (remove) queue.clear();
      break;
    }
    case Target::kNone:
      break;
  }
  // Numbered from 1: keys "a" and "b" print as "1 a" and "2 b". Without items only the empty line
  // appears.
  for (size_t i = 0; i < items.size(); ++i) mout << (i + 1) << " " << items[i] << "\n";
  mout << "\n";
}

void CommandConsole::handleContains(const Words& words) {
  requireWords(words, 2, "<prefix>.contains <text>");
  const std::string& first = words[0];
  bool answer = false;
  switch (targetOf(first)) {
    case Target::kMap:
      // The end of the command word picks the question: "m.containskey x" looks for a key "x",
      // while plain "m.contains x" looks for a value "x".
      answer = endsWith(first, "key") ? getMap().containsKey(words[1]) : getMap().containsValue(words[1]);
      break;
    case Target::kQueue:
      // A queue has no keys, so the ending of the word makes no difference here.
      answer = getQueue().contains(words[1]);
      break;
    case Target::kNone:
      break;
  }
  mout << "Contains : " << answer << "\n";
}

void CommandConsole::printGeneralCommands() {
  // Neighbouring literals without a comma join into one string, so the last three literals are a
  // single line and the array has five elements. A comma forgotten between two entries would
  // silently merge them.
  static const char* const kLines[] = {
      "-- General commands",
      "echo true|false                      //turns on/off echo of commands (default false)",
      "silent true|false                    //turns on/off silent of command output (default false)",
      "who                                  //displays info about the cluster",
      "ns <string>                          //switch the namespace for using the distributed "
      "queue/map/set/list "
      "<string> (defaults to \"default\"",
  };
  // Array size over pointer size gives the element count, so added lines are counted by
  // themselves. It works only while `kLines` is an array and not a pointer.
  printLines(kLines, sizeof(kLines) / sizeof(kLines[0]));
}

void CommandConsole::printQueueCommands() {
  // Kept by hand, apart from the dispatch: `handleCommand` also accepts "q.take", "q.peek" and
  // "q.capacity", which are not listed. A renamed command has to be changed in both places.
  static const char* const kLines[] = {
      "-- Queue commands",
      "q.offer <string>                     //adds a string object to the queue",
      "q.poll                               //takes an object from the queue",
      "q.offermany <number> [<size>]        //adds indicated number of string objects to the queue ('obj<i>' "
      "or "
      "byte[<size>]) ",
      "q.pollmany <number>                  //takes indicated number of objects from the queue",
      "q.iterator [remove]                  //iterates the queue, remove if specified",
      "q.size                               //size of the queue",
      "q.clear                              //clears the queue",
  };
  printLines(kLines, sizeof(kLines) / sizeof(kLines[0]));
}

void CommandConsole::printMapCommands() {
  // Also a selection: "m.replace", "m.putIfAbsent", "m.evict" and "m.getmany" are among the
  // commands that work without being listed.
  static const char* const kLines[] = {
      "-- Map commands",
      "m.put <key> <value>                  //puts an entry to the map",
      "m.remove <key>                       //removes the entry of given key from the map",
      "m.get <key>                          //returns the value of given key from the map",
      "m.putmany <number> [<size>] [<index>]//puts indicated number of entries to the map "
      "('key<i>':byte[<size>], "
      "<index>+(0..<number>)",
      "m.removemany <number> [<index>]      //removes indicated number of entries from the map ('key<i>', "
      "<index>+(0..<number>)",
      "     When using &x with m.putmany and m.removemany, each thread will get a different share of keys "
      "unless a "
      "start key <index> is specified",
      "m.keys                               //iterates the keys of the map",
      "m.values                             //iterates the values of the map",
      "m.entries                            //iterates the entries of the map",
      "m.iterator [remove]                  //iterates the keys of the map, remove if specified",
      "m.size                               //size of the map",
      "m.clear                              //clears the map",
      "m.destroy                            //destroys the map",
      "m.lock <key>                         //locks the key",
      "m.tryLock <key>                      //tries to lock the key and returns immediately",
      "m.tryLock <key> <time>               //tries to lock the key within given seconds",
      "m.unlock <key>                       //unlocks the key",
  };
  printLines(kLines, sizeof(kLines) / sizeof(kLines[0]));
}
