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
#include "member/runtime/EntryRecorder.h"
#include "member/wire/PayloadReader.h"

namespace korvane {
namespace client {
namespace test {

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
