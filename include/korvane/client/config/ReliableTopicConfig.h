// Per-topic settings of a reliable topic: its name and how many messages one read fetches.
#ifndef KORVANE_CLIENT_CONFIG_RELIABLETOPICCONFIG_H_
#define KORVANE_CLIENT_CONFIG_RELIABLETOPICCONFIG_H_

#include <string>

namespace korvane {
namespace client {
namespace config {

// A plain value, kept by name in ClientConfig.
class ReliableTopicConfig {
 public:
  static const int DEFAULT_READ_BATCH_SIZE = 10;

  // Empty name; only a placeholder that is overwritten before use. Read batch size 10.
  ReliableTopicConfig();
  // Read batch size 10.
  explicit ReliableTopicConfig(const char* topicName);

  const std::string& getName() const;
  int getReadBatchSize() const;

  // Stores a value of 1 or more and returns this object. Throws IllegalArgumentException
  // ("ReliableTopicConfig::setReadBatchSize", "readBatchSize should be positive", error code 25) for 0 or
  // less, leaving the value unchanged.
  ReliableTopicConfig& setReadBatchSize(int batchSize);

 private:
  int readBatchSize_;
  std::string name_;
};

}  // namespace config
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CONFIG_RELIABLETOPICCONFIG_H_
