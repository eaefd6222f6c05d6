// CommandConsole: the queue and map commands, with the bulk commands that time their batches.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "CommandConsole.h"
#include "ConsoleOutput.h"
#include "TextUtil.h"
#include "korvane/client/map/EntryView.h"

namespace {

const char* const kBulkQueueItem = "obj";
const int kDefaultBulkValueSize = 100;
// The most memory one bulk put may build: its entries, each its value plus about this much for the key
// and the map node.
const int64_t kMaxBulkBytes = 64LL * 1024 * 1024;
const int64_t kBulkEntryOverheadBytes = 64;

// The bulk put, get and remove commands all build their keys here, so number 7 is "key7" in each
// of them. The wide parameter lets callers add an index to a start number near the int limit
// without overflow.
std::string bulkKey(long long number) { return "key" + toString<long long>(number); }

// The integer word at `index`, or `fallback` when the line has no such word.
int intWord(const std::vector<std::string>& words, size_t index, int fallback) {
  // Word 0 is the command itself, so arguments start at index 1. The fallback covers only a
  // missing word: one that is present but holds no number gives 0.
  return words.size() > index ? toValue<int>(words[index]) : fallback;
}

// Items per second as the stream prints a floating value; a batch within one clock second divides by zero
// seconds, which gives an infinite rate (not a number for no items), as in floating arithmetic.
double ratePerSecond(int count, std::time_t elapsedSeconds) {
  // The cast keeps the fraction: 5 items in 2 seconds give 2.5, not 2.
  if (elapsedSeconds != 0) return count / static_cast<double>(elapsedSeconds);
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  return count > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

// An empty pointer prints as NULL, so callers pass results on without testing them. Both pieces
// obey the silent flag.
void printValueLine(const boost::shared_ptr<std::string>& value) {
  moutPtr << value;
  mout << "\n";
}

}  // namespace

void CommandConsole::handleQueueOffer(const Words& words) {
  requireWords(words, 2, "q.offer <string> [<timeout>]");
  // Read outside the try block, like the word check above it, so a usage error reaches the caller
  // and only a failing offer is handled here.
  const long timeout = words.size() > 2 ? toValue<long>(words[2]) : 0;
  try {
    const bool offered = getQueue().offer(words[1], timeout);
    // A bool goes out as 1 or 0.
    mout << offered << "\n";
  } catch (const std::exception& e) {
    // Written to std::cout directly, so the error text appears even in silent mode.
    std::cout << e.what() << "\n";
  }
}

void CommandConsole::handleQueueTake() {
  try {
    // Taking is a poll with timeout -1, whereas q.poll without a timeout word passes 0.
    printValueLine(getQueue().poll(-1));
  } catch (const std::exception& e) {
    std::cout << e.what() << "\n";
  }
}

void CommandConsole::handleQueuePoll(const Words& words) {
  const long timeout = words.size() > 1 ? toValue<long>(words[1]) : 0;
  try {
    printValueLine(getQueue().poll(timeout));
  } catch (const std::exception& e) {
    std::cout << e.what() << "\n";
  }
}

void CommandConsole::handleQueuePeek() { printValueLine(getQueue().peek()); }

void CommandConsole::handleQueueCapacity() { mout << getQueue().remainingCapacity() << "\n"; }

void CommandConsole::handleQueueOfferMany(const Words& words) {
  const int count = intWord(words, 1, 1);
  const std::time_t start = std::time(nullptr);
  // The offer results are not looked at, so the rate below counts attempts. A count of zero or
  // less offers nothing.
  for (int i = 0; i < count; ++i) getQueue().offer(kBulkQueueItem, 0);
  // The clock stops before the size request, which therefore does not count as sending time. It
  // has whole seconds: a batch from 10.9 to 11.1 counts as one second.
  const std::time_t end = std::time(nullptr);
  mout << "size = ";
  mout << getQueue().size();
  mout << ", " << ratePerSecond(count, end - start) << " evt/s"
       << "\n";
}

void CommandConsole::handleQueuePollMany(const Words& words) {
  const int count = intWord(words, 1, 1);
  for (int i = 0; i < count; ++i) {
    boost::shared_ptr<std::string> item = getQueue().poll(0);
    // The first empty result ends the command, even if fewer than count items were printed.
    // Numbering starts at 1, so the last number printed is how many items were taken.
    if (!item) break;
    mout << (i + 1) << " " << *item << "\n";
  }
}

void CommandConsole::handleMapReplace(const Words& words) {
  requireWords(words, 3, "m.replace <key> <value>");
  printValueLine(getMap().replace(words[1], words[2]));
}

void CommandConsole::handleMapPutIfAbsent(const Words& words) {
  requireWords(words, 3, "m.putIfAbsent <key> <value>");
  printValueLine(getMap().putIfAbsent(words[1], words[2]));
}

// The word check comes first because words[1] and words[2] are read without a bounds test. Words
// after the value are ignored.
void CommandConsole::handleMapPut(const Words& words) {
  requireWords(words, 3, "m.put <key> <value>");
  printValueLine(getMap().put(words[1], words[2]));
}

void CommandConsole::handleMapGet(const Words& words) {
  requireWords(words, 2, "m.get <key>");
  printValueLine(getMap().get(words[1]));
}

// A key without an entry prints its value as NULL.
void CommandConsole::handleMapGetMapEntry(const Words& words) {
  requireWords(words, 2, "m.getMapEntry <key>");
  boost::shared_ptr<korvane::client::map::EntryView<std::string, std::string> > entry =
      getMap().getEntryView(words[1]);
  if (entry) {
    mout << entry->key << " : " << entry->value << "\n";
  } else {
    mout << words[1] << " : "
         << "NULL"
         << "\n";
  }
}

void CommandConsole::handleMapRemove(const Words& words) {
  requireWords(words, 2, "m.remove <key>");
  printValueLine(getMap().remove(words[1]));
}

void CommandConsole::handleMapEvict(const Words& words) {
  requireWords(words, 2, "m.evict <key>");
  mout << getMap().evict(words[1]) << "\n";
}

void CommandConsole::handleMapPutMany(const Words& words) {
  const int count = intWord(words, 1, 1);
  // A negative size gives empty values.
  const int size = std::max(0, intWord(words, 2, kDefaultBulkValueSize));
  // Tested before anything is built or requested. With the default size of 100 an entry counts as
  // 164 bytes, so 409200 entries (67108800 bytes) pass and 409201 are refused. The 64-bit
  // arithmetic holds the product of the largest int count and size.
  if (count > 0 && static_cast<int64_t>(count) * (size + kBulkEntryOverheadBytes) > kMaxBulkBytes) {
    failUsage(
        "m.putmany <number> [<size>] [<index>]  (<number> entries of <size> bytes: at most 64 MiB in all)");
  }
  const std::string value(static_cast<size_t>(size), '1');
  const int mapSize = getMap().size();
  // Without an index word, numbering goes on from the current size: a map holding key0 to key9
  // gets its next entries from key10 on. A given index replaces that start.
  const int start = intWord(words, 3, mapSize);

  // Ordered by key text (key10 before key9); built before the clock starts, so only the sending is timed.
  std::map<std::string, std::string> batch;
  for (int i = 0; i < count; ++i) batch[bulkKey(static_cast<long long>(start) + i)] = value;

  const std::time_t begin = std::time(nullptr);
  getMap().putAll(batch);
  const std::time_t end = std::time(nullptr);
  const std::time_t elapsed = end - begin;
  // Batches measured at 0 or 1 second print nothing, not even the size. The test also keeps the
  // integer division below from dividing by zero.
  if (elapsed > 1) {
    // Bytes times 8 over 1024 is the same as bytes over 128. The division by the seconds comes
    // first and drops its remainder: 100000 entries of 100 bytes in 3 seconds give 33333 * 100 /
    // 128 = 26041 Kbit/s. Only value bytes count, not keys.
    const int64_t bitRate = static_cast<int64_t>(count) / static_cast<int64_t>(elapsed) * size / 128;
    const int64_t kiloBytes = static_cast<int64_t>(count) * size / 1024;
    mout << "size = ";
    mout << getMap().size();
    mout << ", " << ratePerSecond(count, elapsed) << " evt/s, " << bitRate << " Kbit/s, " << kiloBytes
         << " KB added"
         << "\n";
  }
}

void CommandConsole::handleMapGetMany(const Words& words) {
  const int count = intWord(words, 1, 1);
  // Reading starts at key0 whatever index the put used: a count of 3 asks for key0, key1 and key2.
  // Each value is a separate get, and an empty result prints NULL.
  for (int i = 0; i < count; ++i) printValueLine(getMap().get(bulkKey(i)));
}

void CommandConsole::handleMapRemoveMany(const Words& words) {
  const int count = intWord(words, 1, 1);
  const int start = intWord(words, 2, 0);
  const std::time_t begin = std::time(nullptr);
  // One call per key, unlike the single putAll of the bulk put. The returned values are dropped,
  // so the rate below counts keys tried, whether or not they had an entry.
  for (int i = 0; i < count; ++i) getMap().remove(bulkKey(static_cast<long long>(start) + i));
  const std::time_t end = std::time(nullptr);
  mout << "size = ";
  mout << getMap().size();
  mout << ", " << ratePerSecond(count, end - begin) << " evt/s"
       << "\n";
}

void CommandConsole::handleMapKeys() {
  // The keys are copied into a local vector before printing, so the total matches the lines above
  // it even if the map changes meanwhile. The values and entries commands work the same way.
  const std::vector<std::string> keys = getMap().keySet();
  for (const std::string& key : keys) mout << key << "\n";
  mout << "Total " << keys.size() << "\n";
}

void CommandConsole::handleMapValues() {
  const std::vector<std::string> values = getMap().values();
  for (const std::string& value : values) mout << value << "\n";
  mout << "Total " << values.size() << "\n";
}

void CommandConsole::handleMapEntries() {
  const std::vector<std::pair<std::string, std::string> > entries = getMap().entrySet();
  for (const std::pair<std::string, std::string>& entry : entries)
    mout << entry.first << " : " << entry.second << "\n";
  mout << "Total " << entries.size() << "\n";
}

void CommandConsole::handleMapLock(const Words& words) {
  requireWords(words, 2, "m.lock <key>");
  getMap().lock(words[1]);
  // Reached only when the lock call returns; if it throws, the caller prints the error instead.
  mout << "true"
       << "\n";
}

// With a wait time other than 0 a failure counts as not locked; without one it reaches the caller.
void CommandConsole::handleMapTryLock(const Words& words) {
  requireWords(words, 2, "m.tryLock <key> [<time>]");
  // A time word without a number reads as 0 and so takes the untimed branch, while a negative time
  // takes the timed one.
  const long waitTime = words.size() > 2 ? toValue<long>(words[2]) : 0;
  bool locked = false;
  if (waitTime != 0) {
    try {
      locked = getMap().tryLock(words[1], waitTime);
    } catch (const std::exception&) {
      locked = false;
    }
  } else {
    locked = getMap().tryLock(words[1], 0);
  }
  // Prints 1 or 0, unlike m.lock and m.unlock, which print the word true.
  mout << locked << "\n";
}

void CommandConsole::handleMapUnlock(const Words& words) {
  requireWords(words, 2, "m.unlock <key>");
  getMap().unlock(words[1]);
  mout << "true"
       << "\n";
}
