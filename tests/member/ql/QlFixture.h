// Fixture of the queue and list end-to-end suites: a started client against 1 or 3 members, journal checks
// (routing by the object's name, recorded request fields) and a recording item listener.
#ifndef KORVANE_TESTS_MEMBER_QL_QLFIXTURE_H_
#define KORVANE_TESTS_MEMBER_QL_QLFIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/client/ItemListener.h"
#include "korvane/client/spi/ClientContext.h"
#include "member/codec/MemberCodecs.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/wire/PayloadReader.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {

class QlFixture : public ClientClusterFixture {
 protected:
  void SetUp() override {
    ClientClusterFixture::SetUp();
    startClient();
  }

  spi::ClientContext* ctx() { return &context(); }

  std::vector<testmember::JournalEntry> requests(uint16_t type) { return cluster().journal().ofType(type); }

  // The request recorded in `entry`, decoded by the member's codec of that type.
  template <typename Request>
  static Request decoded(const testmember::JournalEntry& entry) {
    testmember::PayloadReader in(entry.payload.data(), entry.payload.size());
    return Request::decode(in);
  }

  // Every recorded request of service byte `service` for `name` carried the partition of the name (as a
  // serialized string) and, with smart routing, reached its owner. Returns how many there were.
  size_t expectRoutedByName(uint8_t service, const std::string& name) {
    const int32_t partition = cluster().partitionIdOf(testmember::stringBlob(name));
    size_t n = 0;
    for (const testmember::JournalEntry& e : cluster().journal().entries()) {
      if ((e.type >> 8) != service) continue;
      testmember::codec::RequestFields fields;
      testmember::codec::decodeRequestFields(e.type, e.payload, &fields);
      if (!fields.name || *fields.name != name) continue;
      ++n;
      EXPECT_EQ(partition, e.computedPartitionId) << std::hex << e.type;
      EXPECT_EQ(partition, e.framePartitionId) << std::hex << e.type;
      if (smart()) {
        EXPECT_TRUE(e.reachedOwner()) << std::hex << e.type << " at member " << e.member;
      }
    }
    return n;
  }

  // Runs `work` on another thread; waiting on the future is bounded by `finishes`.
  template <typename F>
  static auto onOtherThread(F work) -> std::future<decltype(work())> {
    return std::async(std::launch::async, work);
  }
  template <typename T>
  static bool finishes(std::future<T>& f) {
    return f.wait_for(kWaitLimit) == std::future_status::ready;
  }
};

// Records "<name><+|-><item>" per event on "kv.inListener"; optionally throws from every call.
class RecordingItemListener : public ItemListener<std::string> {
 public:
  explicit RecordingItemListener(bool throwing = false) : throwing_(throwing) {}
  void itemAdded(const ItemEvent<std::string>& e) override { record("+", e); }
  void itemRemoved(const ItemEvent<std::string>& e) override { record("-", e); }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  size_t count() { return events().size(); }
  std::vector<std::string> memberUuids() {
    std::lock_guard<std::mutex> guard(mutex_);
    return uuids_;
  }

 private:
  void record(const std::string& sign, const ItemEvent<std::string>& e) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      events_.push_back(e.getName() + sign + e.getItem());
      uuids_.push_back(e.getMember().getUuid());
    }
    if (throwing_) throw std::runtime_error("listener failure");
  }
  const bool throwing_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> uuids_;
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_QL_QLFIXTURE_H_
