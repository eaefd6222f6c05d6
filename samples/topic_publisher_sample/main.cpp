// topic_publisher_sample: publishes "My first message" to the reliable topic "MyReliableTopic" through a
// client with the default configuration, then through one that sets the topic's read batch size to 5.
#include <iostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "korvane/client/KorvaneClient.h"
#include "korvane/client/ReliableTopic.h"
#include "korvane/client/config/ReliableTopicConfig.h"

namespace {

void publish(korvane::client::KorvaneClient& client) {
  boost::shared_ptr<korvane::client::ReliableTopic<std::string> > topic =
      client.getReliableTopic<std::string>("MyReliableTopic");
  std::string message = "My first message";
  topic->publish(&message);
}

void publishWithDefaultConfig() {
  korvane::client::ClientConfig config;
  korvane::client::KorvaneClient client(config);
  publish(client);
}

// The batch size matters only to listeners: publishing is the same.
void publishWithNonDefaultConfig() {
  korvane::client::ClientConfig config;
  korvane::client::config::ReliableTopicConfig topicConfig("MyReliableTopic");
  topicConfig.setReadBatchSize(5);
  config.addReliableTopicConfig(topicConfig);
  korvane::client::KorvaneClient client(config);
  publish(client);
}

}  // namespace

int main() {
  publishWithDefaultConfig();
  publishWithNonDefaultConfig();
  std::cout << "Finished" << std::endl;
  return 0;
}
