// What a member list costs the client: the bytes it allocates while it takes a big list from the test member
// (a member with many attributes at the start, many new members in one update) stay within a small multiple
// of the frame. The test member's own side of the traffic is not counted.
//
// The sizes can be raised for a measurement: KORVANE_TEST_MEMBER_ATTRIBUTES (attributes of the one member at
// the start) and KORVANE_TEST_NEW_MEMBERS (members added by one update); the figures are printed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/Cluster.h"
#include "korvane/client/MemberAttributeEvent.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/impl/AbstractLoadBalancer.h"
#include "member/codec/MemberCodecs.h"
#include "member/connection/ConnectionTestSupport.h"
#include "member/runtime/AllocationCounter.h"
#include "member/runtime/ClientClusterFixture.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"
#include "member/wire/Frame.h"
#include "member/wire/PayloadWriter.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// What one member list may cost, as a multiple of its frame: the frame itself, and the one decoded copy
// of its members (a std::map node per attribute is several times the attribute's wire bytes).
constexpr double kFramesAllowed = 10;
constexpr uint16_t kRegistrationIdResponse = 104;

int sizeFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text == nullptr ? 0 : std::atoi(text);
  return value > 0 ? value : fallback;
}

// Keys of six hex digits and two-letter values: 16 wire bytes per attribute, as a member with many small
// attributes sends them.
std::vector<std::pair<std::string, std::string>> smallAttributes(int count) {
  std::vector<std::pair<std::string, std::string>> attributes;
  attributes.reserve(static_cast<size_t>(count));
  char key[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(key, sizeof(key), "%06x", static_cast<unsigned>(i));
    attributes.emplace_back(key, "v1");
  }
  return attributes;
}

// Members no client connects to (the client routes everything to the owner): one loopback host each.
std::vector<testmember::MemberInfo> newMembers(int count) {
  std::vector<testmember::MemberInfo> members;
  char host[32];
  char uuid[48];
  for (int i = 0; i < count; ++i) {
    std::snprintf(host, sizeof(host), "127.3.%d.%d", (i / 250) % 250, i % 250 + 1);
    std::snprintf(uuid, sizeof(uuid), "added-00-0000-0000-%016x", static_cast<unsigned>(i));
    testmember::MemberInfo member;
    member.address = testmember::Address{host, 5701};
    member.uuid = uuid;
    members.push_back(member);
  }
  return members;
}

testmember::Frame memberListEvent(const std::vector<testmember::MemberInfo>& members) {
  testmember::codec::MemberListEvent event;
  event.members = members;
  testmember::Frame frame = testmember::Frame::of(event, 0);
  frame.flags = testmember::kFlagWhole | testmember::kFlagEvent;
  return frame;
}

long maxResidentKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void report(const char* what, size_t frameBytes, const AllocationFigures& figures) {
  std::printf(
      "%s: frame %zu bytes; allocated %" PRIu64 " bytes (%.1f frames), at most %" PRId64
      " bytes at once (%.1f frames), %" PRId64 " bytes kept (%.1f frames); max RSS of the process %ld KB\n",
      what, frameBytes, figures.allocatedBytes, static_cast<double>(figures.allocatedBytes) / frameBytes,
      figures.peakLiveBytes, static_cast<double>(figures.peakLiveBytes) / frameBytes, figures.liveBytes,
      static_cast<double>(figures.liveBytes) / frameBytes, maxResidentKilobytes());
}

class AddedCounter : public MembershipListener {
 public:
  void memberAdded(const MembershipEvent&) override { ++added_; }
  void memberRemoved(const MembershipEvent&) override {}
  void memberAttributeChanged(const MemberAttributeEvent&) override { ++attributeChanges_; }
  int added() const { return added_.load(); }
  int attributeChanges() const { return attributeChanges_.load(); }

 private:
  std::atomic<int> added_{0};
  std::atomic<int> attributeChanges_{0};
};

class MemberListMemoryTest : public ClientClusterFixtureBase {
 protected:
  void SetUp() override { startCluster(1); }

  AddedCounter added_;
};

TEST_F(MemberListMemoryTest, MemberWithManyAttributesCostsAFewFramesAtTheStart) {
  const int attributes = sizeFromEnvironment("KORVANE_TEST_MEMBER_ATTRIBUTES", 250000);
  std::vector<testmember::MemberInfo> members = cluster().memberList();
  ASSERT_EQ(1u, members.size());
  members[0].attributes = smallAttributes(attributes);
  const testmember::Frame list = memberListEvent(members);
  const size_t frameBytes = testmember::kHeaderSize + list.payload.size();
  members.clear();
  // The registration answers with the big list; what the member does for it is not the client's cost.
  cluster().script().onRequest(kAddMembershipListenerType, [&list](testmember::RequestContext& ctx) {
    AllocationCounter::Excluded excluded;
    const std::string id = ctx.cluster().addMembershipRegistration(ctx.connectionPtr(), ctx.correlationId());
    testmember::PayloadWriter reply;
    testmember::write(reply, id);
    ctx.replyPayload(kRegistrationIdResponse, reply.take());
    testmember::Frame event = list;
    event.correlationId = ctx.correlationId();
    ctx.sendEvent(event);
  });
  makeConfig(false).addListener(&added_);
  AllocationFigures figures;
  double seconds = 0;
  {
    // Every change logs the whole list, as it does by default; the lines go to a file, not to the log.
    testing::StdoutCapture log;
    AllocationCounter::start();
    const auto started = std::chrono::steady_clock::now();
    startClient(false);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures = AllocationCounter::stop();
  }
  std::printf("client constructor with %d attributes: %.2f s\n", attributes, seconds);
  report("member with many attributes, client start", frameBytes, figures);
  EXPECT_EQ(1, added_.added());
  ASSERT_EQ(1u, client().getCluster().getMembers().size());
  EXPECT_EQ(static_cast<size_t>(attributes), client().getCluster().getMembers()[0].getAttributes().size());
  EXPECT_LE(static_cast<double>(figures.allocatedBytes), kFramesAllowed * frameBytes);
}

TEST_F(MemberListMemoryTest, UpdateWithManyNewMembersCostsAFewFrames) {
  const int count = sizeFromEnvironment("KORVANE_TEST_NEW_MEMBERS", 2000);
  makeConfig(false).addListener(&added_);
  startClient(false);
  ASSERT_TRUE(eventually([&] { return added_.added() == 1; }));
  std::vector<testmember::MemberInfo> members = cluster().memberList();
  const std::vector<testmember::MemberInfo> added = newMembers(count);
  members.insert(members.end(), added.begin(), added.end());
  const testmember::Frame list = memberListEvent(members);
  const size_t frameBytes = testmember::kHeaderSize + list.payload.size();
  const std::function<bool()> allAdded = [&] { return added_.added() == 1 + count; };
  AllocationFigures figures;
  bool done = false;
  {
    testing::StdoutCapture log;
    AllocationCounter::start();
    {
      AllocationCounter::Excluded excluded;
      cluster().broadcastMembershipEvent(testmember::codec::MemberListEvent::kType, list.payload);
    }
    done = eventually(allAdded);
    figures = AllocationCounter::stop();
  }
  ASSERT_TRUE(done);
  // What the update keeps, once the cluster thread is past it: the next event comes after it.
  cluster().setMemberAttribute(0, "after", "update");
  ASSERT_TRUE(eventually([&] { return added_.attributeChanges() == 1; }));
  figures.liveBytes = AllocationCounter::figures().liveBytes;
  report("update with many new members", frameBytes, figures);
  EXPECT_EQ(static_cast<size_t>(1 + count), client().getCluster().getMembers().size());
  EXPECT_LE(static_cast<double>(figures.allocatedBytes), kFramesAllowed * frameBytes);
}

// A member-added event for a member already listed appends it again, and the event carries the longer list.
// While no listener keeps the lists of events, an event costs a few hundred bytes and the list grows in
// place: neither a copy of the list per event nor a rebuild of the member view from the whole list (a copy
// and a sort of it), which made a flood of such events ever slower.
TEST_F(MemberListMemoryTest, DuplicateMemberAddedEventsCostNoCopyOfTheList) {
  const int count = sizeFromEnvironment("KORVANE_TEST_DUPLICATE_EVENTS", 4000);
  // The frame, the decoded member, the event, the member view of one member, the log line.
  constexpr double kBytesPerEventAllowed = 4096;
  // A list that doubles its room as it grows has taken at most twice its last room, at most twice its size.
  const double growthBytes = 4.0 * (1 + count) * sizeof(Member);
  makeConfig(false).addListener(&added_);
  startClient(false);
  ASSERT_TRUE(eventually([&] { return added_.added() == 1; }));
  testmember::codec::MemberEvent event;
  event.member = cluster().memberList().front();
  event.eventType = 1;
  testmember::PayloadWriter payload;
  event.encode(payload);
  // The event of the k-th duplicate carries a list of 1 + k members: what a copy of the list per event costs.
  double listBytes = 0;
  for (int k = 1; k <= count; ++k) {
    listBytes += static_cast<double>(1 + k) * sizeof(Member);
  }
  AllocationFigures figures;
  bool done = false;
  {
    testing::StdoutCapture log;
    AllocationCounter::start();
    {
      AllocationCounter::Excluded excluded;
      for (int i = 0; i < count; ++i) {
        cluster().broadcastMembershipEvent(testmember::codec::MemberEvent::kType, payload.bytes());
      }
    }
    done = eventually([&] { return added_.added() == 1 + count; });
    figures = AllocationCounter::stop();
  }
  ASSERT_TRUE(done);
  std::printf("%d duplicate member-added events: allocated %" PRIu64
              " bytes, %.0f per event; a copy of the list per event would be %.0f bytes\n",
              count, figures.allocatedBytes, static_cast<double>(figures.allocatedBytes) / count, listBytes);
  EXPECT_EQ(1u, client().getCluster().getMembers().size());
  EXPECT_LE(static_cast<double>(figures.allocatedBytes), growthBytes + kBytesPerEventAllowed * count);
}

// Keeps what each event shared: its list and its member's state.
class SharingRecorder : public MembershipListener {
 public:
  struct Seen {
    SharedMemberList list;
    Member member;
  };
  void memberAdded(const MembershipEvent& event) override { record(event); }
  void memberRemoved(const MembershipEvent& event) override { record(event); }
  void memberAttributeChanged(const MemberAttributeEvent& event) override { record(event); }
  std::vector<Seen> seen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }

 private:
  void record(const MembershipEvent& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    seen_.push_back(Seen{event.getMemberSnapshot(), event.getMember()});
  }
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

const Member* findByUuid(const std::vector<Member>& members, const std::string& uuid) {
  for (const Member& member : members) {
    if (member.getUuid() == uuid) {
      return &member;
    }
  }
  return nullptr;
}

// One decoded list for everyone: the events of one update hold one list, their members are that list's, and
// the cluster view and the load balancer share the same members; an attribute change gives only the changed
// member a state of its own.
TEST_F(MemberListMemoryTest, EventsViewAndBalancerShareOneDecodedList) {
  SharingRecorder recorder;
  makeConfig(false).addListener(&recorder);
  startClient(false);
  ASSERT_TRUE(eventually([&] { return recorder.seen().size() == 1; }));
  std::vector<testmember::MemberInfo> members = cluster().memberList();
  std::vector<testmember::MemberInfo> added = newMembers(3);
  for (size_t i = 0; i < added.size(); ++i) {
    added[i].attributes = {{"index", std::to_string(i)}};
  }
  members.insert(members.end(), added.begin(), added.end());
  cluster().broadcastMembershipEvent(testmember::codec::MemberListEvent::kType,
                                     memberListEvent(members).payload);
  ASSERT_TRUE(eventually([&] { return recorder.seen().size() == 4; }));
  const std::vector<SharingRecorder::Seen> seen = recorder.seen();
  const SharedMemberList list = seen[1].list;
  ASSERT_EQ(4u, list->size());
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(list.get(), seen[i].list.get());
    EXPECT_EQ(&(*list)[i].getAttributes(), &seen[i].member.getAttributes());
  }
  const SharedMemberList view = client().getCluster().getMemberSnapshot();
  ASSERT_EQ(4u, view->size());
  for (const Member& member : *list) {
    const Member* inView = findByUuid(*view, member.getUuid());
    ASSERT_NE(nullptr, inView) << member.getUuid();
    EXPECT_EQ(&member.getAttributes(), &inView->getAttributes());
  }
  impl::AbstractLoadBalancer* balancer =
      dynamic_cast<impl::AbstractLoadBalancer*>(context().getClientConfig().getLoadBalancer());
  ASSERT_NE(nullptr, balancer);
  EXPECT_EQ(view.get(), balancer->getMemberSnapshot().get());

  cluster().setMemberAttribute(0, "colour", "blue");
  ASSERT_TRUE(eventually([&] { return recorder.seen().size() == 5; }));
  const SharingRecorder::Seen change = recorder.seen()[4];
  EXPECT_EQ("blue", *change.member.getAttribute("colour"));
  ASSERT_EQ(4u, change.list->size());
  for (size_t i = 0; i < 4; ++i) {
    const Member& before = (*list)[i];
    const Member& after = (*change.list)[i];
    if (before.getUuid() == change.member.getUuid()) {
      EXPECT_NE(&before.getAttributes(), &after.getAttributes());
      EXPECT_EQ(nullptr, before.getAttribute("colour"));
    } else {
      EXPECT_EQ(&before.getAttributes(), &after.getAttributes()) << before.getUuid();
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
