// ReliableTopic<E> against the test member: publishing, delivery from the start sequence, listener ids,
// removal, batch sizes and destroy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/config/ReliableTopicConfig.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "member/ringbuffer/RingbufferFixture.h"

namespace korvane {
namespace client {
namespace test {
namespace {

// Unlike the listener suite, this one keeps no topic in the fixture. Each test makes its own as a
// local, which is gone before TearDown frees the listeners that its threads call.
class ReliableTopicTest : public RingbufferFixture {
 protected:
  void SetUp() override {
    RingbufferFixture::SetUp();
    startClient();
  }
  // Takes the topic as an argument because some tests use several topic objects on one name.
  static void publish(ReliableTopic<std::string>& topic, const std::string& text) { topic.publish(&text); }
};

TEST_P(ReliableTopicTest, ListenerFromTheTailGetsOnlyLaterMessagesOnItsOwnThread) {
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  EXPECT_EQ("t", topic->getName());
  EXPECT_EQ("kv:impl:topicService", topic->getServiceName());
  // Takes sequence 0 before the listener exists. The listener starts behind the tail, so its first
  // stored sequence is 1.
  publish(*topic, "before");
  RecordingListener& listener = newListener();
  const std::string id = topic->addMessageListener(listener);
  EXPECT_EQ("1", id);
  publish(*topic, "first");
  publish(*topic, "second");
  ASSERT_TRUE(listener.waitForMessages(2));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), listener.objects());
  for (const Received& r : listener.received()) {
    EXPECT_EQ("t", r.name);
    EXPECT_EQ("t", r.source);
    // A client publishes without an address, so there is no publishing member to report.
    EXPECT_FALSE(r.publisher);
    EXPECT_GT(r.publishTime, 0);
    EXPECT_EQ("kv.unnamed", r.threadName);
  }
  EXPECT_EQ((std::vector<int64_t>{1, 2}), listener.stored());
  EXPECT_TRUE(topic->removeMessageListener(id));

  // Every message went into the ringbuffer behind the topic, as one item without a publisher address.
  std::vector<testmember::Bytes> items = store().items("_kv_rb_t");
  ASSERT_EQ(3u, items.size());
  // The member stores plain bytes. They are copied into a Data, which takes ownership of the
  // vector, so that the client's own serialization can read them back.
  serialization::pimpl::Data item(std::unique_ptr<std::vector<korvane::byte> >(
      new std::vector<korvane::byte>(items[0].begin(), items[0].end())));
  std::unique_ptr<ReliableTopicMessage> message =
      context().getSerializationService().toObject<ReliableTopicMessage>(item);
  ASSERT_TRUE(message);
  EXPECT_EQ(nullptr, message->getPublisherAddress());
  // The payload is serialized data inside the message, so it takes a second toObject() to get the
  // text.
  EXPECT_EQ("before", *context().getSerializationService().toObject<std::string>(message->getPayload()));
}

// The stored sequence is the first one to be delivered, not the last one seen: starting at 1 skips
// "m0" and begins with "m1".
TEST_P(ReliableTopicTest, ListenerFromAStoredSequenceResumesThereAndSeesMemberPublishers) {
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  for (const char* s : {"m0", "m1", "m2"}) publish(*topic, s);
  // A message written by a member carries its address.
  std::string text = "m3";
  // Built by hand and added straight to the ringbuffer, because publishing through the topic would
  // leave the address out.
  ReliableTopicMessage fromMember(context().getSerializationService().toData<std::string>(&text),
                                  std::unique_ptr<Address>(new Address("127.0.0.1", 5701)));
  ringbuffer<ReliableTopicMessage>("_kv_rb_t")->add(fromMember);
  // A null object still makes a message. It takes sequence 4 and arrives without an object, which
  // objects() shows as "<null>".
  topic->publish(static_cast<const std::string*>(nullptr));

  RecordingListener& listener = newListener(1);
  topic->addMessageListener(listener);
  ASSERT_TRUE(listener.waitForMessages(4));
  EXPECT_EQ((std::vector<std::string>{"m1", "m2", "m3", "<null>"}), listener.objects());
  std::vector<Received> got = listener.received();
  // Delivery starts at sequence 1, so index 1 is "m2" from the client and index 2 is "m3" with the
  // member's address.
  EXPECT_FALSE(got[1].publisher);
  ASSERT_TRUE(got[2].publisher);
  EXPECT_EQ(Address("127.0.0.1", 5701), *got[2].publisher);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4}), listener.stored());
}

TEST_P(ReliableTopicTest, IdsCountPerTopicObjectAndRemovalIsOnce) {
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  RecordingListener& a = newListener();
  RecordingListener& b = newListener();
  RecordingListener& c = newListener();
  EXPECT_EQ("1", topic->addMessageListener(a));
  EXPECT_EQ("2", topic->addMessageListener(b));
  // A second object for the same topic shares the ringbuffer but counts its own ids, so "1" exists
  // in both and each object removes only its own.
  boost::shared_ptr<ReliableTopic<std::string> > other = reliableTopic<std::string>("t");
  EXPECT_EQ("1", other->addMessageListener(c));

  // Texts that name no registered listener must give false and not throw: "x" is no number, "3"
  // was not given out, and 2147483648 is one more than a 32-bit signed integer holds.
  for (const char* text : {"", "x", "3", "-1", "2147483648"}) {
    EXPECT_FALSE(topic->removeMessageListener(text)) << text;
  }
  EXPECT_TRUE(topic->removeMessageListener("1"));
  EXPECT_FALSE(topic->removeMessageListener("1"));
  // After removal nothing more reaches the listener, while the others still receive.
  publish(*topic, "after");
  // c is registered with the other object but receives this message too, since both read the same
  // ringbuffer.
  ASSERT_TRUE(b.waitForMessages(1));
  ASSERT_TRUE(c.waitForMessages(1));
  EXPECT_TRUE(a.received().empty());
  EXPECT_TRUE(other->removeMessageListener("1"));
  EXPECT_TRUE(topic->removeMessageListener("2"));
}

// Nothing is published, so the listener's read stays parked at the member. Removal has to return
// true without an answer to it.
TEST_P(ReliableTopicTest, RemovalDoesNotWaitForAReadThatIsNeverAnswered) {
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  RecordingListener& listener = newListener();
  const std::string id = topic->addMessageListener(listener);
  ASSERT_TRUE(eventually([&] { return store().parkedReads("_kv_rb_t") == 1; }));
  std::future<bool> removed = onOtherThread([&] { return topic->removeMessageListener(id); });
  ASSERT_TRUE(finishes(removed)) << "removeMessageListener hung";
  EXPECT_TRUE(removed.get());
}

// Twelve messages with a batch size of 10 need two reads that bring something: one from 0 with ten
// messages and one from 10 with the last two.
TEST_P(ReliableTopicTest, ReadsAskForOneToTheBatchSize) {
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  for (int i = 0; i < 12; ++i) publish(*topic, std::to_string(i));
  RecordingListener& listener = newListener(0);
  topic->addMessageListener(listener);
  ASSERT_TRUE(listener.waitForMessages(12));
  std::vector<testmember::codec::RingbufferReadManyRequest> reads =
      recorded<testmember::codec::RingbufferReadManyRequest>();
  // A further read, waiting from 12, may or may not be recorded yet, so the count is a lower
  // bound.
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(0, reads[0].startSequence);
  EXPECT_EQ(10, reads[1].startSequence);
  for (const testmember::codec::RingbufferReadManyRequest& r : reads) {
    EXPECT_EQ("_kv_rb_t", r.name);
    // A minimum of one lets a read answer as soon as a single message is there, without waiting
    // for a full batch.
    EXPECT_EQ(1, r.minCount);
    EXPECT_EQ(10, r.maxCount);
    EXPECT_FALSE(r.filter);
  }
}

TEST_P(ReliableTopicTest, AConfiguredBatchSizeIsUsed) {
  // SetUp has already started a client with the default settings. It is dropped and a new
  // configuration made, and the batch size must be added before startClient().
  client_.reset();
  makeConfig();
  // The configuration is made for the same name as the topic below.
  config::ReliableTopicConfig small("t");
  small.setReadBatchSize(5);
  config().addReliableTopicConfig(small);
  startClient();
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  for (int i = 0; i < 7; ++i) publish(*topic, std::to_string(i));
  RecordingListener& listener = newListener(0);
  topic->addMessageListener(listener);
  ASSERT_TRUE(listener.waitForMessages(7));
  std::vector<testmember::codec::RingbufferReadManyRequest> reads =
      recorded<testmember::codec::RingbufferReadManyRequest>();
  ASSERT_GE(reads.size(), 2u);
  // With 5 per read, the first one covers 0 to 4 and the next starts at 5.
  EXPECT_EQ(5, reads[1].startSequence);
  for (const testmember::codec::RingbufferReadManyRequest& r : reads) EXPECT_EQ(5, r.maxCount);
}

// destroy() sends two requests, and their order matters here: first the ringbuffer, then the topic
// itself.
TEST_P(ReliableTopicTest, DestroyEndsTheListenersThenDestroysRingbufferAndTopic) {
  boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
  RecordingListener& listener = newListener();
  const std::string id = topic->addMessageListener(listener);
  publish(*topic, "x");
  ASSERT_TRUE(listener.waitForMessages(1));
  topic->destroy();
  std::vector<testmember::codec::ClientDestroyProxyRequest> destroys =
      recorded<testmember::codec::ClientDestroyProxyRequest>();
  ASSERT_EQ(2u, destroys.size());
  EXPECT_EQ("_kv_rb_t", destroys[0].name);
  EXPECT_EQ("kv:impl:ringbufferService", destroys[0].serviceName);
  EXPECT_EQ("t", destroys[1].name);
  EXPECT_EQ("kv:impl:topicService", destroys[1].serviceName);
  // destroy() also drops the registrations, unlike a listener that ended by itself, which stays
  // registered until removed.
  EXPECT_FALSE(topic->removeMessageListener(id));
  EXPECT_EQ(0u, store().parkedReads("_kv_rb_t"));
}

// Dropping the last reference must end the listener although its read is still parked, and it must
// not send a request to the members.
TEST_P(ReliableTopicTest, FreeingTheTopicEndsItsListenersAndSendsNothing) {
  RecordingListener& listener = newListener();
  {
    boost::shared_ptr<ReliableTopic<std::string> > topic = reliableTopic<std::string>("t");
    topic->addMessageListener(listener);
    // The read must have arrived before the journal is counted, or its own entry would look like
    // something sent while freeing.
    ASSERT_TRUE(eventually([&] { return store().parkedReads("_kv_rb_t") == 1; }));
    const size_t before = cluster().journal().entries().size();
    std::future<void> freed = onOtherThread([&] { topic.reset(); });
    ASSERT_TRUE(finishes(freed)) << "freeing the topic hung";
    EXPECT_EQ(before, cluster().journal().entries().size());
  }
  // The listener's thread has ended: a new message reaches a new listener only.
  boost::shared_ptr<ReliableTopic<std::string> > again = reliableTopic<std::string>("t");
  RecordingListener& second = newListener();
  again->addMessageListener(second);
  publish(*again, "later");
  ASSERT_TRUE(second.waitForMessages(1));
  // The first listener was waiting for this very sequence, so a thread that was still alive would
  // have received "later" as well.
  EXPECT_TRUE(listener.received().empty());
}

// Runs in every shape that allShapes() returns, while the listener suite lists its shapes itself.
INSTANTIATE_TEST_SUITE_P(Shapes, ReliableTopicTest, ::testing::ValuesIn(allShapes()), shapeName);

}  // namespace
}  // namespace test
}  // namespace client
}  // namespace korvane
