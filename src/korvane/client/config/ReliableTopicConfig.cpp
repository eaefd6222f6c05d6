// Per-topic settings of a reliable topic.
#include "korvane/client/config/ReliableTopicConfig.h"

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace config {

namespace {
// The error code under which the protocol registers IllegalArgumentException.
const int32_t kIllegalArgumentErrorCode = 25;
}  // namespace

// The value stands in the class; this definition gives the constant storage, which it needs before
// C++17 when something binds a reference to it or takes its address.
const int ReliableTopicConfig::DEFAULT_READ_BATCH_SIZE;

ReliableTopicConfig::ReliableTopicConfig() : readBatchSize_(DEFAULT_READ_BATCH_SIZE) {}

// A null name becomes an empty one, because building a std::string from a null pointer is
// undefined.
ReliableTopicConfig::ReliableTopicConfig(const char* topicName)
    : readBatchSize_(DEFAULT_READ_BATCH_SIZE), name_(topicName != nullptr ? topicName : "") {}

const std::string& ReliableTopicConfig::getName() const { return name_; }

int ReliableTopicConfig::getReadBatchSize() const { return readBatchSize_; }

// The smallest batch is 1. The check comes before the assignment, so after an exception the former
// size still holds.
ReliableTopicConfig& ReliableTopicConfig::setReadBatchSize(int batchSize) {
  if (batchSize <= 0) {
    throw exception::IllegalArgumentException("ReliableTopicConfig::setReadBatchSize",
                                              "readBatchSize should be positive", kIllegalArgumentErrorCode,
                                              -1);
  }
  readBatchSize_ = batchSize;
  return *this;
}

}  // namespace config
}  // namespace client
}  // namespace korvane
