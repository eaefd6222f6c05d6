// The cluster service's member view on a client that starts nothing: its order and lookups, its log text, and
// the one list that the view, the initial event and the load balancer share.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/Cluster.h"
#include "korvane/client/InitialMembershipEvent.h"
#include "korvane/client/InitialMembershipListener.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/MembershipEvent.h"
#include "korvane/client/MembershipListener.h"
#include "korvane/client/connection/ClusterListenerThread.h"
#include "korvane/client/impl/RoundRobinLB.h"
#include "korvane/client/spi/ClientContext.h"
#include "korvane/client/spi/ClusterService.h"
#include "unit/client/KorvaneClientTestPeer.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace {

Member member(const std::string& host, int port, const std::string& uuid) {
  return Member(Address(host, port), uuid, false, {{"uuid", uuid}});
}

class ClusterViewTest : public ::testing::Test {
 protected:
  ClusterViewTest() : client_(KorvaneClientTestPeer::unstarted(config_)) {}

  spi::ClusterService& service() { return KorvaneClientTestPeer::context(*client_).getClusterService(); }
  Cluster& cluster() { return client_->getCluster(); }

  // Before the client: it may still hold the balancer's pointer while it is destroyed.
  impl::RoundRobinLB balancer_;
  ClientConfig config_;
  std::unique_ptr<KorvaneClient> client_;
};

TEST_F(ClusterViewTest, WithoutAMemberListTheViewIsEmpty) {
  EXPECT_TRUE(service().getMemberList().empty());
  ASSERT_NE(nullptr, service().getMemberSnapshot());
  EXPECT_TRUE(service().getMemberSnapshot()->empty());
  EXPECT_EQ(nullptr, service().getMasterAddress());
  EXPECT_EQ(nullptr, service().getMember(std::string("u")));
  EXPECT_FALSE(service().isMemberExists(Address("a", 1)));
  EXPECT_EQ("\nMembers [0]  {\n}\n", service().membersString());
}

TEST_F(ClusterViewTest, TheViewIsOrderedGreatestFirstAndKeepsTheLaterMemberOfAnAddress) {
  service().setMembers({member("a", 1, "u1"), member("c", 1, "u2"), member("b", 2, "u3"),
                        member("a", 1, "u4"), member("b", 1, "u5")});
  std::vector<std::string> uuids;
  for (const Member& m : service().getMemberList()) {
    uuids.push_back(m.getUuid());
  }
  EXPECT_EQ((std::vector<std::string>{"u2", "u3", "u5", "u4"}), uuids);
  ASSERT_NE(nullptr, service().getMasterAddress());
  EXPECT_EQ(Address("c", 1), *service().getMasterAddress());
  struct Lookup {
    Address address;
    const char* uuid;  // of the member filed there; null: none
  };
  const Lookup lookups[] = {{Address("c", 1), "u2"},   {Address("b", 2), "u3"},    {Address("b", 1), "u5"},
                            {Address("a", 1), "u4"},   {Address("a", 2), nullptr}, {Address("d", 1), nullptr},
                            {Address("", 0), nullptr}, {Address("ab", 1), nullptr}};
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.address);
    EXPECT_EQ(lookup.uuid != nullptr, service().isMemberExists(lookup.address));
    EXPECT_EQ(lookup.uuid != nullptr ? lookup.uuid : "", service().getMember(lookup.address).getUuid());
  }
  // By uuid: the replaced member is gone from the view.
  EXPECT_EQ(nullptr, service().getMember(std::string("u1")));
  ASSERT_NE(nullptr, service().getMember(std::string("u5")));
  EXPECT_EQ(Address("b", 1), service().getMember(std::string("u5"))->getAddress());
}

TEST_F(ClusterViewTest, TheLogTextListsEachMembersTextForm) {
  const std::vector<Member> members = {member("127.0.0.1", 5702, "u1"), member("127.0.0.1", 5701, "u2")};
  service().setMembers(members);
  std::ostringstream expected;
  expected << "\nMembers [2]  {\n\t" << members[0] << "\n\t" << members[1] << "\n}\n";
  EXPECT_EQ(expected.str(), service().membersString());
}

class InitialRecorder : public InitialMembershipListener {
 public:
  void membersInitialized(const InitialMembershipEvent& event) override { members = &event.getMembers(); }
  void memberAdded(const MembershipEvent&) override {}
  void memberRemoved(const MembershipEvent&) override {}
  void memberAttributeChanged(const MemberAttributeEvent&) override {}

  const std::vector<Member>* members = nullptr;
};

// One list for all readers: what they copy shares the members' states with what was set.
TEST_F(ClusterViewTest, ReadersShareTheViewInsteadOfCopyingIt) {
  const std::vector<Member> sent = {member("b", 1, "u1"), member("a", 1, "u2")};
  service().setMembers(sent);
  const SharedMemberList view = service().getMemberSnapshot();
  EXPECT_EQ(view.get(), service().getMemberSnapshot().get());
  EXPECT_EQ(view.get(), cluster().getMemberSnapshot().get());
  const std::vector<Member> copied = cluster().getMembers();
  ASSERT_EQ(2u, copied.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(&sent[i].getAttributes(), &(*view)[i].getAttributes());
    EXPECT_EQ(&sent[i].getAttributes(), &copied[i].getAttributes());
  }
  InitialRecorder initial;
  cluster().addMembershipListener(&initial);
  EXPECT_EQ(view.get(), initial.members);
  EXPECT_TRUE(cluster().removeMembershipListener(&initial));
  // A new view is a new list; a reader of the old one keeps it as it was.
  service().setMembers({member("c", 1, "u3")});
  EXPECT_NE(view.get(), service().getMemberSnapshot().get());
  ASSERT_EQ(2u, view->size());
  EXPECT_EQ("u1", (*view)[0].getUuid());
}

TEST_F(ClusterViewTest, TheLoadBalancerSharesTheView) {
  service().setMembers({member("b", 1, "u1"), member("a", 1, "u2")});
  balancer_.init(cluster());
  EXPECT_EQ(service().getMemberSnapshot().get(), balancer_.getMemberSnapshot().get());
  // An event takes the view again, the new one.
  const std::vector<Member> sent = {member("c", 1, "u3"), member("b", 1, "u1"), member("a", 1, "u2")};
  service().setMembers(sent);
  service().fireMembershipEvent(
      MembershipEvent(cluster(), sent[0], MembershipEvent::MEMBER_ADDED, service().getMemberSnapshot()));
  EXPECT_EQ(service().getMemberSnapshot().get(), balancer_.getMemberSnapshot().get());
  // The member handed out is the view's, not a copy of its attributes: the first call answers position 1.
  const Member chosen = balancer_.next();
  EXPECT_EQ("u1", chosen.getUuid());
  EXPECT_EQ(&sent[1].getAttributes(), &chosen.getAttributes());
}

// The cluster thread replaces the view (and the balancer takes it) while other threads read it, copy its
// members and change their copies: every list a reader gets is whole and of one round, and a reader's change
// reaches no one else.
TEST_F(ClusterViewTest, ReadersOfTheViewRaceItsReplacement) {
  constexpr int kRounds = 2000;
  constexpr int kMembers = 8;
  constexpr int kReaders = 4;
  auto round = [](int n) {
    std::vector<Member> members;
    for (int i = 0; i < kMembers; ++i) {
      members.push_back(Member(Address("h", 1 + i), "u" + std::to_string(i), false,
                               {{"round", std::to_string(n)}, {"index", std::to_string(i)}}));
    }
    return members;
  };
  service().setMembers(round(0));
  balancer_.init(cluster());
  std::atomic<bool> done(false);
  std::atomic<int> failures(0);
  // One whole round, greatest address first, unchanged by what readers did to their copies.
  auto check = [&failures](const std::vector<Member>& members) {
    if (members.size() != static_cast<size_t>(kMembers)) {
      ++failures;
      return;
    }
    const std::string* first = members[0].getAttribute("round");
    for (int i = 0; i < kMembers; ++i) {
      const Member& m = members[static_cast<size_t>(i)];
      const std::string* value = m.getAttribute("round");
      if (first == nullptr || value == nullptr || *value != *first || m.getAddress().getPort() != kMembers - i ||
          m.lookupAttribute("mine")) {
        ++failures;
      }
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r]() {
      while (!done.load()) {
        const SharedMemberList view = service().getMemberSnapshot();
        check(*view);
        std::vector<Member> copies = cluster().getMembers();
        check(copies);
        for (Member& copy : copies) {
          copy.setAttribute("mine", std::to_string(r));
        }
        const Member chosen = balancer_.next();
        if (!chosen.lookupAttribute("round") || chosen.lookupAttribute("mine")) {
          ++failures;
        }
        if (!service().isMemberExists(Address("h", 1)) || !service().getMember(std::string("u3"))) {
          ++failures;
        }
      }
    });
  }
  for (int n = 1; n <= kRounds; ++n) {
    const std::vector<Member> members = round(n);
    service().setMembers(members);
    service().fireMembershipEvent(
        MembershipEvent(cluster(), members[0], MembershipEvent::MEMBER_ADDED, service().getMemberSnapshot()));
  }
  done = true;
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(std::to_string(kRounds), *balancer_.getMemberSnapshot()->front().getAttribute("round"));
}

// The view the whole list gives: each host and port once, with the last member of the list there, greatest
// address first.
std::vector<Member> viewOf(const std::vector<Member>& list) {
  std::map<Address, Member, addressComparator> byAddress;
  for (const Member& m : list) {
    byAddress.erase(m.getAddress());
    byAddress.emplace(m.getAddress(), m);
  }
  std::vector<Member> view;
  for (const auto& entry : byAddress) {
    view.push_back(entry.second);
  }
  return view;
}

// Member events change the view at one address without rebuilding it from the list: after each of them the
// view is the one the whole list gives, as after a member list with events; a member list without events
// (the same uuids) leaves the view as it was, and the next member event still gives the whole list's view.
// Each change logs the member list once.
TEST_F(ClusterViewTest, MemberEventsLeaveTheViewThatTheWholeListGives) {
  enum Kind { kAdd, kRemove, kList };
  struct Step {
    Kind kind;
    std::vector<Member> members;  // the one member of an add or a remove; the list of a list
  };
  const Member a1 = member("a", 1, "u1");
  const Member a1Again = member("a", 1, "u1");  // decoded again: a state of its own
  const Member a1Other = member("a", 1, "u2");  // another uuid at the same address
  const Member b1 = member("b", 1, "u3");
  const Member b2 = member("b", 2, "u4");
  const Member c1 = member("c", 1, "u5");
  const Member a1Moved = member("z", 9, "u1");  // u1 at another address
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one member added again and again, then removed past its last copy",
       {{kAdd, {a1}}, {kAdd, {a1Again}}, {kAdd, {a1}}, {kRemove, {a1}}, {kRemove, {a1}}, {kRemove, {a1}},
        {kRemove, {a1}}}},
      {"a later member at an address takes the view; a removal takes out the first one",
       {{kAdd, {a1}}, {kAdd, {a1Other}}, {kRemove, {a1}}, {kAdd, {a1}}, {kRemove, {a1}}, {kRemove, {a1}}}},
      {"members before, between and after those in the view",
       {{kAdd, {b1}}, {kAdd, {c1}}, {kAdd, {a1}}, {kAdd, {b2}}, {kAdd, {b1}}, {kRemove, {c1}},
        {kRemove, {a1}}, {kRemove, {b1}}, {kRemove, {b2}}, {kRemove, {b1}}}},
      {"after a list: member events on top of it",
       {{kList, {a1, b1, b2}}, {kAdd, {a1Other}}, {kAdd, {c1}}, {kRemove, {a1}}, {kRemove, {b1}}}},
      {"a list without events leaves the view; the next member event gives the whole list's",
       {{kList, {a1, b1}}, {kList, {a1Moved, b1}}, {kAdd, {c1}}, {kAdd, {b2}}}},
      {"a list without events, then a removal",
       {{kList, {a1, b1}}, {kList, {a1Moved, b1}}, {kRemove, {b1}}, {kAdd, {b1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A client of its own each time: the view starts empty.
    client_ = KorvaneClientTestPeer::unstarted(config_);
    connection::ClusterListenerThread thread(KorvaneClientTestPeer::context(*client_));
    std::vector<Member> list;
    std::vector<Member> expectedView;
    int changes = 0;
    std::string log;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      {
        // Only the thread's lines: a failure's message is printed.
        testing::StdoutCapture capture;
        if (step.kind == kList) {
          thread.handleMemberList(step.members);
        } else {
          thread.handleMember(step.members[0], step.kind == kAdd ? MembershipEvent::MEMBER_ADDED
                                                                 : MembershipEvent::MEMBER_REMOVED);
        }
        log += capture.text();
      }
      switch (step.kind) {
        case kAdd:
          list.push_back(step.members[0]);
          expectedView = viewOf(list);
          ++changes;
          break;
        case kRemove: {
          for (std::vector<Member>::iterator it = list.begin(); it != list.end(); ++it) {
            if (*it == step.members[0]) {
              list.erase(it);
              break;
            }
          }
          expectedView = viewOf(list);
          ++changes;
          break;
        }
        case kList: {
          std::set<std::string> before;
          std::set<std::string> after;
          for (const Member& m : list) before.insert(m.getUuid());
          for (const Member& m : step.members) after.insert(m.getUuid());
          list = step.members;
          if (before != after) {
            expectedView = viewOf(list);
            ++changes;
          }
          break;
        }
      }
      const SharedMemberList view = service().getMemberSnapshot();
      ASSERT_EQ(expectedView.size(), view->size()) << "step " << i;
      for (size_t m = 0; m < view->size(); ++m) {
        EXPECT_EQ(expectedView[m].getAddress(), (*view)[m].getAddress()) << "step " << i << ", member " << m;
        EXPECT_EQ(expectedView[m].getUuid(), (*view)[m].getUuid()) << "step " << i << ", member " << m;
        // The very member of the list, not an equal one.
        EXPECT_EQ(&expectedView[m].getAttributes(), &(*view)[m].getAttributes())
            << "step " << i << ", member " << m;
      }
    }
    int lines = 0;
    for (size_t at = log.find(" INFO: "); at != std::string::npos; at = log.find(" INFO: ", at + 1)) {
      // The message, after the line's head, is the member list's text.
      EXPECT_EQ(0, log.compare(log.find('\n', at), 10, "\nMembers [")) << log;
      ++lines;
    }
    EXPECT_EQ(changes, lines) << log;
  }
}

// Keeps the lists of some events and hands them to reader threads, which check them and let them go.
class LendingRecorder : public MembershipListener {
 public:
  struct Kept {
    SharedMemberList list;
    int first;  // the list holds the members of uuid "u<first>" on, in order
    size_t size;
  };
  void memberAdded(const MembershipEvent& event) override { keep(event); }
  void memberRemoved(const MembershipEvent& event) override { keep(event); }
  void memberAttributeChanged(const MemberAttributeEvent&) override {}

  // What the events' lists must hold: set by the thread that makes the events, before each.
  int first = 0;
  size_t size = 0;
  int keepEvery = 1;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Kept> kept;
  bool done = false;

 private:
  void keep(const MembershipEvent& event) {
    if (++events_ % keepEvery != 0) {
      return;
    }
    std::lock_guard<std::mutex> guard(mutex);
    kept.push_back(Kept{event.getMemberSnapshot(), first, size});
    changed.notify_one();
  }
  int events_ = 0;
};

// The cluster thread goes on adding and removing members while other threads hold and read the lists of
// earlier events (and let them go at any time): every such list stays the list of its event, however the
// list changes in place once nobody holds it.
TEST_F(ClusterViewTest, ListsOfEventsStayWholeWhileTheClusterThreadChangesTheList) {
  constexpr int kAdded = 1500;
  constexpr int kReaders = 3;
  LendingRecorder recorder;
  for (int keepEvery : {1, 3, 17}) {
    SCOPED_TRACE(keepEvery);
    client_ = KorvaneClientTestPeer::unstarted(config_);
    connection::ClusterListenerThread thread(KorvaneClientTestPeer::context(*client_));
    recorder.keepEvery = keepEvery;
    recorder.done = false;
    cluster().addMembershipListener(&recorder);
    std::atomic<int> failures(0);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&]() {
        for (;;) {
          LendingRecorder::Kept kept;
          {
            std::unique_lock<std::mutex> lock(recorder.mutex);
            recorder.changed.wait(lock, [&] { return recorder.done || !recorder.kept.empty(); });
            if (recorder.kept.empty()) {
              return;
            }
            kept = recorder.kept.front();
            recorder.kept.pop_front();
          }
          bool whole = kept.list->size() == kept.size;
          for (size_t i = 0; whole && i < kept.size; ++i) {
            whole = (*kept.list)[i].getUuid() == "u" + std::to_string(kept.first + static_cast<int>(i));
          }
          if (!whole) {
            ++failures;
          }
        }
      });
    }
    // All at one address: the view keeps one member, the list grows.
    testing::StdoutCapture capture;
    for (int i = 0; i < kAdded; ++i) {
      recorder.size = static_cast<size_t>(i) + 1;
      thread.handleMember(member("a", 1, "u" + std::to_string(i)), MembershipEvent::MEMBER_ADDED);
    }
    // Each removal takes out the first member (all are equal by address).
    for (int i = 0; i < kAdded; ++i) {
      recorder.first = i + 1;
      recorder.size = static_cast<size_t>(kAdded - i - 1);
      thread.handleMember(member("a", 1, "any"), MembershipEvent::MEMBER_REMOVED);
    }
    capture.text();
    {
      std::lock_guard<std::mutex> guard(recorder.mutex);
      recorder.done = true;
      recorder.changed.notify_all();
    }
    for (std::thread& reader : readers) {
      reader.join();
    }
    EXPECT_TRUE(cluster().removeMembershipListener(&recorder));
    recorder.first = 0;
    EXPECT_EQ(0, failures.load());
    EXPECT_TRUE(service().getMemberSnapshot()->empty());
  }
}

}  // namespace
}  // namespace client
}  // namespace korvane
