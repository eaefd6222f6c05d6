// topic_subscriber_sample: listens on the reliable topic "MyReliableTopic" until one message arrives, first
// with the default topic configuration and then with a read batch size of 5.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/ReliableTopic.h"
#include "korvane/client/config/ReliableTopicConfig.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/topic/Message.h"
#include "korvane/client/topic/ReliableMessageListener.h"
#include "korvane/util/AtomicInt.h"
#include "korvane/util/Util.h"

namespace {

const char* const kTopicName = "MyReliableTopic";

// Called on the listener's own executor thread; the main thread polls the received count.
class MyListener : public korvane::client::topic::ReliableMessageListener<std::string> {
 public:
  MyListener() : initialSequence_(-1), numberOfMessagesReceived_(0), lastStoredSequence_(-1) {}

  // No line end: the next output continues the line.
  void onMessage(std::unique_ptr<korvane::client::topic::Message<std::string> > message) override {
    ++numberOfMessagesReceived_;
    const std::string* object = message->getMessageObject();
    if (object != nullptr) {
      std::cout << "[GenericListener::onMessage] Received message: " << *object
                << " for topic:" << message->getName();
    } else {
      std::cout << "[GenericListener::onMessage] Received message with NULL object for topic:"
                << message->getName();
    }
    std::cout.flush();
  }

  // -1: start after the newest item, so only messages published from now on arrive.
  int64_t retrieveInitialSequence() const override { return initialSequence_; }

  void storeSequence(int64_t sequence) override { lastStoredSequence_ = sequence; }

  bool isLossTolerant() const override { return false; }

  bool isTerminal(const korvane::client::exception::IException& /*failure*/) const override { return false; }

  int getNumberOfMessagesReceived() const { return numberOfMessagesReceived_; }

 private:
  int64_t initialSequence_;
  korvane::util::AtomicInt numberOfMessagesReceived_;
  int64_t lastStoredSequence_;
};

void listen(korvane::client::ClientConfig& config) {
  korvane::client::KorvaneClient client(config);
  boost::shared_ptr<korvane::client::ReliableTopic<std::string> > topic =
      client.getReliableTopic<std::string>(kTopicName);

  MyListener listener;
  std::string listenerId = topic->addMessageListener(listener);
  std::cout << "Registered the listener with listener id:" << listenerId << std::endl;

  while (listener.getNumberOfMessagesReceived() <= 0) korvane::util::sleep(1);

  if (topic->removeMessageListener(listenerId)) {
    std::cout << "Successfully removed the listener " << listenerId << " for topic " << kTopicName
              << std::endl;
  } else {
    std::cerr << "Failed to remove the listener " << listenerId << " for topic " << kTopicName << std::endl;
  }
}

void listenWithDefaultConfig() {
  korvane::client::ClientConfig config;
  listen(config);
}

// The listener reads at most 5 messages per request.
void listenWithConfig() {
  korvane::client::ClientConfig config;
  korvane::client::config::ReliableTopicConfig topicConfig(kTopicName);
  topicConfig.setReadBatchSize(5);
  config.addReliableTopicConfig(topicConfig);
  listen(config);
}

}  // namespace

int main() {
  listenWithDefaultConfig();
  listenWithConfig();
  std::cout << "Finished" << std::endl;
  return 0;
}
