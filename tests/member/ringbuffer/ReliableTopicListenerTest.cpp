// How a reliable-topic listener goes on or ends: exceptions of every kind thrown while delivering, stale
// sequences with and without loss tolerance, read failures by error code, and listeners that remove
// themselves or drop the last reference to their topic.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Util.h"
#include "member/ringbuffer/RingbufferFixture.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Lower than OutputCapture's default level of 50. Tests that look for lines logged below a warning
// pass it, because the default threshold would drop those lines.
constexpr int kFinest = 20;

// Each test gets a fresh topic_ named "t", so the first listener added to it has the id "1" that
// the expected log lines spell out. The ringbuffer behind it is "_kv_rb_t", which the tests reach
// directly through store().
class ReliableTopicListenerTest : public RingbufferFixture {
 protected:
  void SetUp() override {
    RingbufferFixture::SetUp();
    // The client has to exist first: reliableTopic() builds the topic on the client's context.
    startClient();
    topic_ = reliableTopic<std::string>("t");
  }
  void TearDown() override {
    // topic_ is a fixture member, so it would outlive the test body. It must go before the base
    // TearDown, which waits for the retired listener threads and then frees the listeners those
    // threads call.
    topic_.reset();
    RingbufferFixture::TearDown();
  }
  void publish(const std::string& text) { topic_->publish(&text); }
  // Publishes "p" and waits until `listener` (still registered) received it: proof that earlier messages
  // were all handled by whatever listener threads were running.
  void sync(RecordingListener& listener, size_t expectedCount) {
    // expectedCount includes this "p": a listener that already got one message is synced with 2.
    publish("p");
    ASSERT_TRUE(listener.waitForMessages(expectedCount));
  }

  boost::shared_ptr<ReliableTopic<std::string> > topic_;
};

// terminal stays false, so isTerminal() answers that the listener may go on, and the message after
// the failing one must still arrive. The three cases cover the library's own exception type, a
// standard one and a thrown int.
TEST_P(ReliableTopicListenerTest, ExceptionsOfEveryKindSkipTheMessageWhenNotTerminal) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    const char* text;
  };
  const Case cases[] = {
      {"IException", [] { throw exception::IllegalStateException("Listener", "ise"); }, "ise"},
      {"std::exception", [] { throw std::runtime_error("rte"); }, "rte"},
      {"other", [] { throw 42; }, "an exception of unknown type"},
  };
  for (const Case& c : cases) {
    RecordingListener& listener = newListener();
    // The listener records a message before it runs this hook, so "bad" shows up in objects()
    // although its delivery throws.
    listener.onMessageHook = [&](const Received& r) {
      if (r.object && *r.object == "bad") c.thrower();
    };
    const std::string id = topic_->addMessageListener(listener);
    // A listener made with the default initial sequence of -1 starts behind the tail, so this is
    // the sequence "bad" will get: 0 in the first round, 2 in the second and 4 in the third.
    const int64_t first = store().tailSequence("_kv_rb_t") + 1;
    publish("bad");
    publish("good");
    // ASSERT stops the test here, since the exact comparisons below mean nothing until both
    // messages have arrived.
    ASSERT_TRUE(listener.waitForMessages(2)) << c.what;
    EXPECT_EQ((std::vector<std::string>{"bad", "good"}), listener.objects()) << c.what;
    // The failed message's sequence was stored too.
    EXPECT_EQ((std::vector<int64_t>{first, first + 1}), listener.stored()) << c.what;
    // One call is expected for two messages: isTerminal() is asked about the failure of "bad" and
    // not about "good". The recorded text is the what() of the exception passed in, so the int
    // case shows what a value without any message is turned into.
    std::vector<std::string> calls = listener.terminalCalls();
    ASSERT_EQ(1u, calls.size()) << c.what;
    EXPECT_NE(std::string::npos, calls[0].find(c.text)) << c.what;
    // Without the removal this listener would also receive the next round's messages.
    EXPECT_TRUE(topic_->removeMessageListener(id));
  }
}

// The witness on the same topic shows that ending one listener leaves the others running.
TEST_P(ReliableTopicListenerTest, ATerminalExceptionEndsTheListenerWithAWarning) {
  OutputCapture output;
  RecordingListener& ending = newListener();
  RecordingListener& witness = newListener();
  ending.terminal = true;
  ending.onMessageHook = [](const Received&) { throw std::runtime_error("boom"); };
  const std::string id = topic_->addMessageListener(ending);
  topic_->addMessageListener(witness);
  publish("a");
  // Waiting for the log line first makes sure the listener has ended before sync() publishes
  // another message.
  ASSERT_TRUE(output.waitFor("Terminating MessageListener " + id +
                             " on topic: t.  Reason: Unhandled exception, details: "));
  EXPECT_NE(std::string::npos, output.text().find("boom"));
  // The witness expects "a" and "p". The ended listener must stay at "a" alone.
  sync(witness, 2);
  EXPECT_EQ(1u, ending.received().size());
  // Ended, but still registered until removed.
  EXPECT_TRUE(topic_->removeMessageListener(id));
}

// Two exceptions are in play: onMessage throws "first", and isTerminal(), asked about it, throws
// "second". The log line must carry the second one, and the listener ends although terminal is
// false.
TEST_P(ReliableTopicListenerTest, AnExceptionFromIsTerminalEndsTheListener) {
  OutputCapture output;
  RecordingListener& listener = newListener();
  listener.onMessageHook = [](const Received&) { throw exception::IOException("Listener", "first"); };
  listener.isTerminalHook = [] { throw std::logic_error("second"); };
  topic_->addMessageListener(listener);
  publish("a");
  ASSERT_TRUE(
      output.waitFor("Terminating MessageListener 1 on topic: t.  Reason: Unhandled exception while "
                     "calling ReliableMessageListener::isTerminal() method. second"));
}

TEST_P(ReliableTopicListenerTest, AStaleSequenceJumpsToTheHeadForALossTolerantListener) {
  // With room for 3, the five messages at sequences 0 to 4 leave 2, 3 and 4 in the ringbuffer, so
  // the head is 2 and a listener that starts at 0 is two messages too late.
  store().setCapacity("_kv_rb_t", 3);
  for (const char* s : {"0", "1", "2", "3", "4"}) publish(s);
  OutputCapture output(kFinest);
  RecordingListener& listener = newListener(0);
  listener.lossTolerant = true;
  topic_->addMessageListener(listener);
  ASSERT_TRUE(listener.waitForMessages(3));
  EXPECT_EQ((std::vector<std::string>{"2", "3", "4"}), listener.objects());
  // No wait is needed: the jump comes before the delivery of "2", and three messages have already
  // been received.
  EXPECT_TRUE(output.contains(
      "MessageListener 1 on topic: t ran into a stale sequence. Jumping from oldSequence: 0 to sequence: 2"));
  // A line counts only if it holds both words, so an unrelated warning does not fail the test.
  EXPECT_TRUE(output.lines({"WARNING", "MessageListener"}).empty());
}

// Same stale start as in the loss-tolerant test, with sequence 0 against head 2, but lossTolerant
// keeps its default of false. The listener must then end instead of skipping "0" and "1".
TEST_P(ReliableTopicListenerTest, AStaleSequenceEndsAListenerThatIsNotLossTolerant) {
  store().setCapacity("_kv_rb_t", 3);
  for (const char* s : {"0", "1", "2", "3", "4"}) publish(s);
  OutputCapture output;
  RecordingListener& listener = newListener(0);
  topic_->addMessageListener(listener);
  ASSERT_TRUE(
      output.waitFor("Terminating MessageListener:1 on topic: tReason: The listener was too slow or the "
                     "retention period of the message has been violated. head: 2 sequence:0"));
  // The witness starts behind the tail, so the "p" from sync() is its first message. Its arrival
  // shows the topic still works after the other listener ended.
  RecordingListener& witness = newListener();
  topic_->addMessageListener(witness);
  sync(witness, 1);
  EXPECT_TRUE(listener.received().empty());
}

// The two error codes must each produce their own log line, and neither may be logged as a
// warning.
TEST_P(ReliableTopicListenerTest, ShutdownAndDestroyedErrorsEndTheListenerWithoutAWarning) {
  struct Case {
    int32_t code;
    const char* finest;
  };
  const Case cases[] = {
      {21, "Terminating MessageListener 1 on topic: t.  Reason: KorvaneInstance is shutting down"},
      {15, "Terminating MessageListener 1 on topic: t Reason: Topic is destroyed"},
  };
  for (const Case& c : cases) {
    // A new topic object in each round starts its ids at 1 again, which the expected texts rely
    // on. With topic_ the second round's listener would be number 2.
    boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
    OutputCapture output(kFinest);
    // The rule has to be in place before the listener is added, because reading starts with the
    // registration.
    const int rule = cluster().faults().add(testmember::FaultRule::onType(0x190a).errorReply(c.code));
    RecordingListener& listener = newListener();
    topic->addMessageListener(listener);
    EXPECT_TRUE(output.waitFor(c.finest)) << c.code;
    EXPECT_TRUE(output.lines({"WARNING", "MessageListener"}).empty()) << c.code;
    // One hit means the listener took the first error as final and did not ask again.
    EXPECT_EQ(1, cluster().faults().applied(rule));
    // Otherwise this round's rule would still be there in the next round, which tests another
    // code.
    cluster().faults().remove(rule);
  }
}

// The listener has nothing to read yet, so its request waits at the member. Destroying the
// ringbuffer must answer that waiting request and end the listener with the same line as error
// code 15 above.
TEST_P(ReliableTopicListenerTest, ADestroyedRingbufferEndsAParkedReader) {
  OutputCapture output(kFinest);
  RecordingListener& listener = newListener();
  topic_->addMessageListener(listener);
  // Destroying before the read is parked would test a read that arrives afterwards, not one that
  // is waiting.
  ASSERT_TRUE(eventually([&] { return store().parkedReads("_kv_rb_t") == 1; }));
  store().destroy("_kv_rb_t");
  EXPECT_TRUE(output.waitFor("Terminating MessageListener 1 on topic: t Reason: Topic is destroyed"));
}

TEST_P(ReliableTopicListenerTest, OtherReadErrorsEndTheListenerWithAWarning) {
  OutputCapture output;
  // Code 51 is not one of the two quiet codes above, so the listener ends with the general
  // warning, and the member's own message has to appear in the log.
  cluster().faults().add(testmember::FaultRule::onType(0x190a).errorReply(51, "member trouble"));
  RecordingListener& listener = newListener();
  topic_->addMessageListener(listener);
  EXPECT_TRUE(
      output.waitFor("Terminating MessageListener 1 on topic: t.  Reason: Unhandled exception, details:"));
  EXPECT_TRUE(output.contains("member trouble"));
}

// The exception leaves retrieveInitialSequence() and must reach the caller of addMessageListener,
// before a read request goes out.
TEST_P(ReliableTopicListenerTest, AFailedStartRegistersNothing) {
  RecordingListener& failing = newListener();
  failing.initialSequenceHook = [] { throw exception::IllegalStateException("Listener", "no sequence"); };
  EXPECT_THROW(topic_->addMessageListener(failing), exception::IllegalStateException);
  EXPECT_TRUE(recorded<testmember::codec::RingbufferReadManyRequest>().empty());
  // The failed attempt used up id "1" without registering anything under it, which is why the next
  // listener gets "2".
  EXPECT_FALSE(topic_->removeMessageListener("1"));
  RecordingListener& working = newListener();
  EXPECT_EQ("2", topic_->addMessageListener(working));
}

TEST_P(ReliableTopicListenerTest, AListenerMayRemoveItselfOrDropItsTopic) {
  RecordingListener& self = newListener();
  RecordingListener& witness = newListener();
  std::string selfId;
  std::mutex idMutex;
  // Removal from inside the listener's own callback runs on the thread that a removal would
  // otherwise wait for, so it must return true without waiting for itself.
  self.onMessageHook = [&](const Received&) {
    std::lock_guard<std::mutex> lock(idMutex);
    EXPECT_TRUE(topic_->removeMessageListener(selfId));
  };
  {
    // selfId is written on this thread and read on the listener's thread. The shared lock orders
    // the two.
    std::lock_guard<std::mutex> lock(idMutex);
    selfId = topic_->addMessageListener(self);
  }
  topic_->addMessageListener(witness);
  publish("a");
  ASSERT_TRUE(self.waitForMessages(1));
  // The witness has "a" and "p" here and gets "b" as its third message, while the removed listener
  // must stay at "a".
  sync(witness, 2);
  publish("b");
  ASSERT_TRUE(witness.waitForMessages(3));
  EXPECT_EQ(1u, self.received().size());

  // The last reference to a topic dropped on its own listener's thread.
  boost::shared_ptr<ReliableTopic<std::string> > owned = reliableTopic<std::string>("other");
  // A second reference, left for the callback to drop after the test gives up its own.
  boost::shared_ptr<ReliableTopic<std::string> > held = owned;
  std::mutex heldMutex;
  RecordingListener& dropper = newListener();
  dropper.onMessageHook = [&](const Received&) {
    // The lock is held until reset() returns, destruction of the topic included, so the wait below
    // cannot see held empty while the topic is still being freed.
    std::lock_guard<std::mutex> lock(heldMutex);
    held.reset();
  };
  owned->addMessageListener(dropper);
  const std::string text = "x";
  owned->publish(&text);
  owned.reset();
  ASSERT_TRUE(dropper.waitForMessages(1));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(heldMutex);
    return !held;
  }));
  // Application threads free what the listener threads left behind.
  RecordingListener& later = newListener();
  // topic_ gave out "1" and "2" before. The id of the removed listener is not used again, and the
  // listener on "other" was counted by its own topic object.
  EXPECT_EQ("3", topic_->addMessageListener(later));
}

// One listener is held inside its callback while a second one removes it. The removal may return
// only after the held callback has finished, which the remover checks by reading
// removedCallReturned right after the call.
TEST_P(ReliableTopicListenerTest, RemovalFromAnotherListenerWaitsForItsThread) {
  RecordingListener& removed = newListener();
  RecordingListener& remover = newListener();
  std::mutex mutex;
  std::condition_variable changed;
  bool removing = false;
  bool released = false;
  bool removedCallReturned = false;
  std::optional<bool> outcome;
  bool endedFirst = false;
  std::string removedId;
  removed.onMessageHook = [&](const Received& r) {
    // Both listeners receive both messages, so each hook ignores the text meant for the other.
    if (!r.object || *r.object != "block") return;
    std::unique_lock<std::mutex> lock(mutex);
    // The time limit keeps a failing run from blocking this thread for good.
    changed.wait_for(lock, kWaitLimit, [&] { return released; });
    removedCallReturned = true;
  };
  remover.onMessageHook = [&](const Received& r) {
    if (!r.object || *r.object != "remove") return;
    {
      // The lock must be given up before the removal. The blocked listener needs the mutex to come
      // back from its wait, and the removal waits for that listener, so holding it would deadlock.
      // Taking it here also orders the read of removedId below after its assignment.
      std::lock_guard<std::mutex> lock(mutex);
      removing = true;
    }
    const bool result = topic_->removeMessageListener(removedId);
    std::lock_guard<std::mutex> lock(mutex);
    outcome = result;
    endedFirst = removedCallReturned;
  };
  {
    std::lock_guard<std::mutex> lock(mutex);
    removedId = topic_->addMessageListener(removed);
  }
  topic_->addMessageListener(remover);
  publish("block");
  // "remove" goes out only once "block" has been delivered, so the removal meets a listener that
  // is busy.
  ASSERT_TRUE(removed.waitForMessages(1));
  publish("remove");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return removing;
  }));
  {
    // removing is set just before the call, so from here on the held callback may finish.
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return outcome.has_value();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(*outcome);
  EXPECT_TRUE(endedFirst) << "removeMessageListener returned while the removed listener still ran";
}

// If each removal waited for the other listener's thread, neither callback would ever return. Both
// calls must come back with true, and both listeners must end.
TEST_P(ReliableTopicListenerTest, TwoListenersRemovingEachOtherBothEnd) {
  RecordingListener& first = newListener();
  RecordingListener& second = newListener();
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  std::vector<bool> outcomes;
  std::string ids[2];
  auto removeOther = [&](int other) {
    std::string id;
    {
      // Both are inside their callbacks before either removes the other.
      std::unique_lock<std::mutex> lock(mutex);
      ++inside;
      changed.notify_all();
      // The wait releases the mutex, which lets the second callback enter and raise inside to 2.
      // The removal itself then runs outside the lock, so both can be under way together.
      changed.wait_for(lock, kWaitLimit, [&] { return inside == 2; });
      id = ids[other];
    }
    const bool result = topic_->removeMessageListener(id);
    std::lock_guard<std::mutex> lock(mutex);
    outcomes.push_back(result);
  };
  first.onMessageHook = [&](const Received&) { removeOther(1); };
  second.onMessageHook = [&](const Received&) { removeOther(0); };
  {
    // Holding the mutex over both registrations makes both ids visible to whichever callback locks
    // it later.
    std::lock_guard<std::mutex> lock(mutex);
    ids[0] = topic_->addMessageListener(first);
    ids[1] = topic_->addMessageListener(second);
  }
  publish("x");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return outcomes.size() == 2;
  })) << "the listeners waited for each other";
  EXPECT_EQ((std::vector<bool>{true, true}), outcomes);
  RecordingListener& witness = newListener();
  topic_->addMessageListener(witness);
  // The witness has the "p" that follows "x", while the two ended listeners must stay at one
  // message each.
  sync(witness, 1);
  EXPECT_EQ(1u, first.received().size());
  EXPECT_EQ(1u, second.received().size());
}

// The listener wants to jump from 0 to the head at 2 and must first ask where the head is. That
// request fails, so being loss tolerant does not save it.
TEST_P(ReliableTopicListenerTest, AFailingHeadSequenceRequestEndsTheListener) {
  store().setCapacity("_kv_rb_t", 3);
  for (const char* s : {"0", "1", "2", "3", "4"}) publish(s);
  OutputCapture output;
  const int rule =
      cluster().faults().add(testmember::FaultRule::onType(0x1903).errorReply(51, "head trouble"));
  RecordingListener& listener = newListener(0);
  listener.lossTolerant = true;
  const std::string id = topic_->addMessageListener(listener);
  EXPECT_TRUE(
      output.waitFor("Terminating MessageListener 1 on topic: t.  Reason: Unhandled exception, details:"));
  EXPECT_TRUE(output.contains("head trouble"));
  // At least one, since the test does not fix how often the request is sent.
  EXPECT_GE(cluster().faults().applied(rule), 1);
  cluster().faults().remove(rule);
  // Run on another thread so that finishes() can put a limit on the wait. The listener has already
  // ended, yet it is still registered, so removal returns true.
  std::future<bool> removed = onOtherThread([&] { return topic_->removeMessageListener(id); });
  ASSERT_TRUE(finishes(removed)) << "removeMessageListener hung";
  EXPECT_TRUE(removed.get());
  EXPECT_FALSE(output.contains("kv.unnamed is cancelled with exception"));
  EXPECT_TRUE(listener.received().empty());
}

// The removal must break off the long sleep in the callback instead of sitting it out. It may also
// arrive just before the sleep starts, because a message is recorded before its hook runs.
TEST_P(ReliableTopicListenerTest, RemovalEndsAListenerAtItsNextSleep) {
  OutputCapture output;
  RecordingListener& sleeper = newListener();
  sleeper.onMessageHook = [](const Received&) { util::sleep(120); };
  const std::string id = topic_->addMessageListener(sleeper);
  publish("a");
  ASSERT_TRUE(sleeper.waitForMessages(1));
  std::future<bool> removed = onOtherThread([&] { return topic_->removeMessageListener(id); });
  ASSERT_TRUE(finishes(removed)) << "removeMessageListener waited for the sleeping listener";
  EXPECT_TRUE(removed.get());
  // kv.unnamed is the name of the listener's thread, so this line shows that the thread was
  // cancelled and did not finish by itself.
  EXPECT_TRUE(output.contains("kv.unnamed is cancelled "));
}

TEST_P(ReliableTopicListenerTest, AClientShutdownEndsAParkedReader) {
  OutputCapture output;
  RecordingListener& listener = newListener();
  const std::string id = topic_->addMessageListener(listener);
  // The shutdown must hit a read that is already waiting at the member.
  ASSERT_TRUE(eventually([&] { return store().parkedReads("_kv_rb_t") == 1; }));
  client().shutdown();
  // The read fails with the closed client's error, which ends the listener.
  EXPECT_TRUE(
      output.waitFor("Terminating MessageListener 1 on topic: t.  Reason: Unhandled exception, details:"));
  // The topic object outlives the client's shutdown, and removing the ended listener from it must
  // neither hang nor fail.
  std::future<bool> removed = onOtherThread([&] { return topic_->removeMessageListener(id); });
  ASSERT_TRUE(finishes(removed)) << "removeMessageListener hung";
  EXPECT_TRUE(removed.get());
}

TEST_P(ReliableTopicListenerTest, AReadOnASilentMemberEndsTheListenerOnceItsConnectionStopsHeartBeating) {
  // Of the shapes below, only three members with a smart client get past this check.
  if (members() == 1 || !smart()) {
    GTEST_SKIP() << "needs a silent member apart from the owner connection's";
  }
  // A topic whose ringbuffer lives on another member than the owner connection's.
  std::string name;
  // Stays -1 until a name is found. The loop stops at the first match, so name then belongs to
  // target: if "silent0" lies with the owner connection's member and "silent1" does not, the
  // result is "silent1".
  int target = -1;
  for (int i = 0; i < 100 && target < 0; ++i) {
    name = "silent" + std::to_string(i);
    // The prefixed name decides the partition, as the reads go to the ringbuffer and not to the
    // topic.
    const int owner =
        cluster().partitionOwner(cluster().partitionIdOf(testmember::stringBlob(kPrefix + name)));
    if (owner != ownerMember()) target = owner;
  }
  ASSERT_GE(target, 0);
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>(name);
  OutputCapture output;
  RecordingListener& listener = newListener();
  topic->addMessageListener(listener);
  // Pausing earlier could stop the member before it has the read.
  ASSERT_TRUE(eventually([&] { return store().parkedReads(kPrefix + name) == 1; }));
  cluster().pauseMember(target);
  // Ringbuffer reads are not retryable: the call fails with the wait's time-out.
  EXPECT_TRUE(output.waitFor("Terminating MessageListener 1 on topic: " + name +
                             ".  Reason: Unhandled exception, details:"));
  EXPECT_TRUE(output.contains("Wait is timed out"));
  // Resumed before the fixture takes down client and cluster.
  cluster().resumeMember(target);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReliableTopicListenerTest,
                         ::testing::Values(ClusterShape{1, true}, ClusterShape{3, true},
                                           ClusterShape{3, false}),
                         shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
