// A scripted stand-in for the member's map listener service in end-to-end tests: answers entry-listener
// registrations with the ids "reg-1", "reg-2", ... and removals with true, remembering where each
// registration lives so that a test can send events on it.
#ifndef KORVANE_TESTS_MEMBER_RUNTIME_SCRIPTEDLISTENERMEMBER_H_
#define KORVANE_TESTS_MEMBER_RUNTIME_SCRIPTEDLISTENERMEMBER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "member/codec/MemberCodecs.h"
#include "member/server/RequestContext.h"
#include "member/server/Script.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace client {
namespace test {

// Installs its overrides on construction and removes them on destruction; any thread may query it.
class ScriptedListenerMember {
 public:
  static constexpr uint16_t kAddEntryListenerType = 0x011c;
  static constexpr uint16_t kRemoveEntryListenerType = 0x011e;
  static constexpr uint16_t kEntryEventType = 203;
  static constexpr uint8_t kEventFlags = 0xC1;

  struct Registration {
    int connectionId;
    int64_t correlationId;
    std::string id;
  };

  explicit ScriptedListenerMember(testmember::TestCluster& cluster) : cluster_(cluster) {
    cluster.script().onRequest(kAddEntryListenerType, [this](testmember::RequestContext& ctx) {
      std::string id;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        id = "reg-" + std::to_string(registrations_.size() + 1);
        registrations_.push_back(Registration{ctx.connectionId(), ctx.correlationId(), id});
      }
      testmember::codec::StringResponse reply;
      reply.response = id;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (static_cast<int>(registrations_.size()) == holdReplyOf_) {
          held_ = ctx.shared_from_this();
          heldReply_ = reply;
          return;
        }
      }
      ctx.reply(reply);
    });
    cluster.script().onRequest(kRemoveEntryListenerType, [this](testmember::RequestContext& ctx) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        removedIds_.push_back(ctx.decode<testmember::codec::MapRemoveEntryListenerRequest>().registrationId);
      }
      testmember::codec::BoolResponse reply;
      reply.response = true;
      ctx.reply(reply);
    });
  }

  ~ScriptedListenerMember() {
    cluster_.script().clearRequest(kAddEntryListenerType);
    cluster_.script().clearRequest(kRemoveEntryListenerType);
  }

  // The reply to the nth registration (from 1) waits for `releaseHeldReply`.
  void holdReplyOf(int n) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdReplyOf_ = n;
  }
  // Sends the held reply; false when none is held.
  bool releaseHeldReply() {
    std::shared_ptr<testmember::RequestContext> held;
    testmember::codec::StringResponse reply;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held.swap(held_);
      reply = heldReply_;
    }
    if (!held) {
      return false;
    }
    held->reply(reply);
    return true;
  }

  std::vector<Registration> registrations() {
    std::lock_guard<std::mutex> guard(mutex_);
    return registrations_;
  }
  std::vector<std::string> removedIds() {
    std::lock_guard<std::mutex> guard(mutex_);
    return removedIds_;
  }
  // Sends one entry event on the registration's connection under its correlation id.
  bool sendEvent(const Registration& registration) {
    testmember::Frame frame =
        testmember::Frame::make(kEntryEventType, registration.correlationId, testmember::Bytes());
    frame.flags = kEventFlags;
    return cluster_.sendToConnection(registration.connectionId, frame);
  }

 private:
  testmember::TestCluster& cluster_;
  std::mutex mutex_;
  std::vector<Registration> registrations_;
  std::vector<std::string> removedIds_;
  int holdReplyOf_ = 0;
  std::shared_ptr<testmember::RequestContext> held_;
  testmember::codec::StringResponse heldReply_;
};

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RUNTIME_SCRIPTEDLISTENERMEMBER_H_
