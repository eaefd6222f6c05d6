// Fixture of the data-structure end-to-end suites: a started client against 1 or 3 members, and the
// journal checks they share (routing by the object's name, the fields of recorded requests).
#ifndef KORVANE_TESTS_MEMBER_DS_DSFIXTURE_H_
#define KORVANE_TESTS_MEMBER_DS_DSFIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/util/Util.h"
#include "member/codec/MemberCodecs.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/wire/PayloadReader.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {

using testmember::JournalEntry;

class DsFixture : public ClientClusterFixture {
 protected:
  void SetUp() override {
    ClientClusterFixture::SetUp();
    startClient();
  }

  spi::ClientContext* ctx() { return &context(); }

  // Another client of the same cluster with the same routing mode, destroyed before the fixture's.
  spi::ClientContext* secondClient() {
    secondConfig_.reset(new ClientConfig());
    for (int i = 0; i < cluster().memberCount(); ++i) {
      if (cluster().isListed(i))
        secondConfig_->addAddress(Address(cluster().address(i).host, cluster().address(i).port));
    }
    secondConfig_->setSmart(smart());
    config::GroupConfig group(cluster().options().groupName, cluster().options().groupPassword);
    secondConfig_->setGroupConfig(group);
    second_.reset(new KorvaneClient(*secondConfig_));
    return &KorvaneClientTestPeer::context(*second_);
  }

  void TearDown() override {
    second_.reset();
    ClientClusterFixture::TearDown();
  }

  // The journal's requests of one type, in arrival order.
  std::vector<JournalEntry> requests(uint16_t type) { return cluster().journal().ofType(type); }

  // The request recorded in `entry`, decoded by the member's codec of that type.
  template <typename Request>
  static Request decoded(const JournalEntry& entry) {
    testmember::PayloadReader in(entry.payload.data(), entry.payload.size());
    return Request::decode(in);
  }

  // Every recorded request of the service byte `service` for `name` went to the partition of the name
  // serialized as a string, carried that partition id, and (smart routing) reached its owner. Returns how
  // many there were.
  size_t expectRoutedByName(uint8_t service, const std::string& name) {
    const int32_t partition = cluster().partitionIdOf(testmember::stringBlob(name));
    size_t n = 0;
    for (const JournalEntry& e : cluster().journal().entries()) {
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

  static int64_t myThreadId() { return static_cast<int64_t>(util::getThreadId()); }

  // Runs `work` on another thread; the future's wait is the caller's hang guard.
  template <typename F>
  static auto onOtherThread(F work) -> std::future<decltype(work())> {
    return std::async(std::launch::async, work);
  }
  template <typename T>
  static bool finishes(std::future<T>& f, std::chrono::milliseconds limit = kWaitLimit) {
    return f.wait_for(limit) == std::future_status::ready;
  }
  template <typename T>
  static bool stillWaiting(std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
  }

  std::unique_ptr<ClientConfig> secondConfig_;
  std::unique_ptr<KorvaneClient> second_;
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_DS_DSFIXTURE_H_
