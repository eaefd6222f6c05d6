// A recording entry listener the map and multimap suites share.
#ifndef KORVANE_TESTS_MEMBER_RUNTIME_ENTRYRECORDER_H_
#define KORVANE_TESTS_MEMBER_RUNTIME_ENTRYRECORDER_H_

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/client/EntryListener.h"
#include "korvane/client/Member.h"
#include "member/runtime/ClientClusterFixture.h"

namespace korvane {
namespace client {
namespace test {

// One listener call as text: "added k=v old=o" (absent parts as "-"), "cleared 3", "evictedAll 2".
template <typename K, typename V>
class EntryRecorder : public EntryListener<K, V> {
 public:
  void entryAdded(const EntryEvent<K, V>& e) override { record("added", e); }
  void entryRemoved(const EntryEvent<K, V>& e) override { record("removed", e); }
  void entryUpdated(const EntryEvent<K, V>& e) override { record("updated", e); }
  void entryEvicted(const EntryEvent<K, V>& e) override { record("evicted", e); }
  void entryExpired(const EntryEvent<K, V>& e) override { record("expired", e); }
  void entryMerged(const EntryEvent<K, V>& e) override { record("merged", e); }
  // Map-wide events carry no key or value, only a count, so they skip record() and build their
  // text here.
  void mapEvicted(const MapEvent& e) override {
    push("evictedAll " + std::to_string(e.getNumberOfEntriesAffected()), e.getMember(), e.getName());
  }
  void mapCleared(const MapEvent& e) override {
    push("cleared " + std::to_string(e.getNumberOfEntriesAffected()), e.getMember(), e.getName());
  }

  // The calls so far.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  // Entry i belongs to entry i of calls(). Each accessor locks separately and returns a copy, so
  // two snapshots taken while events still arrive may differ in length.
  std::vector<Member> members() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return members_;
  }
  // The map name each call carried.
  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return names_;
  }
  // Waits (bounded) until at least `count` calls arrived.
  bool awaitCalls(size_t count) const {
    // Each poll goes through calls(), which takes mutex_ itself, so the caller must not hold that
    // lock.
    return eventually([this, count] { return calls().size() >= count; });
  }

 private:
  template <typename T>
  static std::string text(const T* value) {
    // A null part becomes "-", so an added event with key 7 and neither value nor old value reads
    // "added 7=- old=-".
    if (value == nullptr) return "-";
    std::ostringstream out;
    // K and V therefore need a stream output operator.
    out << *value;
    return out.str();
  }
  void record(const char* kind, const EntryEvent<K, V>& e) {
    push(std::string(kind) + " " + text(e.getKey()) + "=" + text(e.getValue()) +
             " old=" + text(e.getOldValue()),
         e.getMember(), e.getName());
  }
  // Every callback ends here. The three vectors grow together under one lock, which keeps their
  // indexes aligned when callbacks run on other threads than the test. The call text is already
  // built by then, so the lock covers only the appends.
  void push(const std::string& call, const Member& member, const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(call);
    members_.push_back(member);
    names_.push_back(name);
  }

  // Mutable because the const accessors lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Member> members_;
  std::vector<std::string> names_;
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RUNTIME_ENTRYRECORDER_H_
