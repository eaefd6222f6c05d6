// Fixture of the multimap suites: a started client against each cluster shape, a recording entry listener,
// and the journal checks they share.
#ifndef KORVANE_TESTS_MEMBER_MULTIMAP_MULTIMAPFIXTURE_H_
#define KORVANE_TESTS_MEMBER_MULTIMAP_MULTIMAPFIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/client/EntryListener.h"
#include "korvane/client/MultiMap.h"
#include "korvane/util/Util.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/wire/PayloadReader.h"

namespace korvane {
namespace client {
namespace test {

// Records every listener call as a line "<kind> <key>=<value> old=<old value>" ("-" for none), or
// "cleared <count>" for a map-wide event, with the name and sender of each.
template <typename K, typename V>
class EntryRecorder : public EntryListener<K, V> {
 public:
  void entryAdded(const EntryEvent<K, V>& e) override { record("added", e); }
  void entryRemoved(const EntryEvent<K, V>& e) override { record("removed", e); }
  void entryUpdated(const EntryEvent<K, V>& e) override { record("updated", e); }
  void entryEvicted(const EntryEvent<K, V>& e) override { record("evicted", e); }
  void entryExpired(const EntryEvent<K, V>& e) override { record("expired", e); }
  void entryMerged(const EntryEvent<K, V>& e) override { record("merged", e); }
  void mapEvicted(const MapEvent& e) override {
    push("evictedAll " + std::to_string(e.getNumberOfEntriesAffected()), e.getName(), e.getMember());
  }
  void mapCleared(const MapEvent& e) override {
    push("cleared " + std::to_string(e.getNumberOfEntriesAffected()), e.getName(), e.getMember());
  }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return names_;
  }
  std::vector<Member> members() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return members_;
  }
  // Waits (bounded) until at least `count` calls arrived.
  bool awaitCalls(size_t count) const {
    return eventually([this, count] { return calls().size() >= count; });
  }

 private:
  template <typename T>
  static std::string text(const T* value) {
    if (value == nullptr) return "-";
    std::ostringstream out;
    out << *value;
    return out.str();
  }
  void record(const char* kind, const EntryEvent<K, V>& e) {
    push(std::string(kind) + " " + text(e.getKey()) + "=" + text(e.getValue()) +
             " old=" + text(e.getOldValue()),
         e.getName(), e.getMember());
  }
  void push(const std::string& call, const std::string& name, const Member& member) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(call);
    names_.push_back(name);
    members_.push_back(member);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> names_;
  std::vector<Member> members_;
};

class MultiMapFixture : public ClientClusterFixture {
 protected:
  void SetUp() override {
    ClientClusterFixture::SetUp();
    startClient();
  }

  template <typename K, typename V>
  MultiMap<K, V> multiMap(const std::string& name) {
    return MultiMap<K, V>(name, &context());
  }

  // The journal's requests of one type, in arrival order, decoded by the member's codec.
  template <typename Request>
  std::vector<Request> recorded() {
    std::vector<Request> out;
    for (const testmember::JournalEntry& e : cluster().journal().ofType(Request::kType)) {
      testmember::PayloadReader in(e.payload.data(), e.payload.size());
      out.push_back(Request::decode(in));
    }
    return out;
  }

  static int64_t myThreadId() { return static_cast<int64_t>(util::getThreadId()); }

  // Runs `work` on another thread (its own thread id: another lock owner); the caller waits, bounded.
  template <typename F>
  static auto onOtherThread(F work) -> std::future<decltype(work())> {
    return std::async(std::launch::async, work);
  }
  template <typename T>
  static bool finishes(std::future<T>& f) {
    return f.wait_for(kWaitLimit) == std::future_status::ready;
  }
  template <typename T>
  static bool stillWaiting(std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
  }
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_MULTIMAP_MULTIMAPFIXTURE_H_
