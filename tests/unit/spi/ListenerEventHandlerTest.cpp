/*
 * Checks the wrapper placed around a listener's event handler: events pass through until it is
 * cancelled, a handler may cancel it from inside its own callback, and the ids and last reply set
 * on it read back unchanged. The wrapper owns the handler it is given, so the test handlers count
 * through a reference to an atomic in the test body, which the test can read without reaching into
 * the wrapper.
 */
#include "korvane/client/spi/impl/listener/ListenerEventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace spi {
namespace impl {
namespace listener {
namespace {

class CountingHandler : public client::impl::BaseEventHandler {
 public:
  explicit CountingHandler(std::atomic<int>& count) : count_(count) {}
  void handle(std::unique_ptr<protocol::ClientMessage>) override { ++count_; }

 private:
  std::atomic<int>& count_;
};

// Removes its own registration while it handles an event, as an application listener may.
class SelfCancellingHandler : public client::impl::BaseEventHandler {
 public:
  // The owner is a reference to a pointer because this handler has to exist before the wrapper
  // that will own it; the pointer must be set before the first event arrives.
  SelfCancellingHandler(ListenerEventHandler*& owner, std::atomic<int>& count) : owner_(owner), count_(count) {}
  void handle(std::unique_ptr<protocol::ClientMessage>) override {
    ++count_;
    // The wrapper's handle() is still on the stack here, so cancel() is entered from within it on
    // the same thread.
    owner_->cancel();
  }

 private:
  ListenerEventHandler*& owner_;
  std::atomic<int>& count_;
};

std::unique_ptr<protocol::ClientMessage> event() { return protocol::ClientMessage::createForEncode(22); }

TEST(ListenerEventHandlerTest, ForwardsEventsUntilCancelled) {
  // Declared before the wrapper so that it outlives the handler that refers to it.
  std::atomic<int> count(0);
  ListenerEventHandler handler(std::unique_ptr<client::impl::BaseEventHandler>(new CountingHandler(count)));
  handler.handle(event());
  handler.handle(event());
  EXPECT_FALSE(handler.isCancelled());
  handler.cancel();
  handler.handle(event());
  EXPECT_TRUE(handler.isCancelled());
  EXPECT_EQ(2, count.load());
}

TEST(ListenerEventHandlerTest, HandlerMayCancelItsOwnRegistration) {
  std::atomic<int> count(0);
  ListenerEventHandler* self = nullptr;
  ListenerEventHandler handler(std::unique_ptr<client::impl::BaseEventHandler>(new SelfCancellingHandler(self, count)));
  self = &handler;
  handler.handle(event());
  // The first event already cancelled the wrapper, so this one must not reach the handler and the
  // count stays at 1.
  handler.handle(event());
  EXPECT_EQ(1, count.load());
}

TEST(ListenerEventHandlerTest, RemembersIdsAndTheLastReply) {
  std::atomic<int> count(0);
  ListenerEventHandler handler(std::unique_ptr<client::impl::BaseEventHandler>(new CountingHandler(count)));
  // Before anything is set, the id reads as empty and the correlation id as -1.
  EXPECT_EQ("", handler.getUserRegistrationId());
  EXPECT_EQ(-1, handler.getLastReplyCorrelationId());
  handler.setUserRegistrationId("id");
  handler.setLastReply(Address("h", 5701), 17);
  EXPECT_EQ("id", handler.getUserRegistrationId());
  EXPECT_EQ(17, handler.getLastReplyCorrelationId());
  EXPECT_EQ(Address("h", 5701), handler.getLastReplyAddress());
}

}  // namespace
}  // namespace listener
}  // namespace impl
}  // namespace spi
}  // namespace client
}  // namespace korvane
