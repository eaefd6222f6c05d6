// DataEntryViewCodec: two blobs and ten int64 statistics.
#include "korvane/client/protocol/codec/DataEntryViewCodec.h"

#include <utility>

#include "korvane/client/protocol/ClientMessage.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {

// Carries a map entry's key, value and statistics as one run of message fields, without names or
// markers. encode sets them one by one, and decode takes them off in the same order and passes
// them to the constructor by position. The ten numbers share one type, so a swap on one side would
// still compile and mix up the statistics.
int32_t DataEntryViewCodec::calculateDataSize(const map::DataEntryView& view) {
  return ClientMessage::calculateDataSize(view.getKey()) + ClientMessage::calculateDataSize(view.getValue()) +
         10 * 8;
}

void DataEntryViewCodec::encode(const map::DataEntryView& view, ClientMessage& message) {
  message.set(view.getKey());
  message.set(view.getValue());
  message.set(view.getCost());
  message.set(view.getCreationTime());
  message.set(view.getExpirationTime());
  message.set(view.getHits());
  message.set(view.getLastAccessTime());
  message.set(view.getLastStoredTime());
  message.set(view.getLastUpdateTime());
  message.set(view.getVersion());
  message.set(view.getEvictionCriteriaNumber());
  message.set(view.getTtl());
}

map::DataEntryView DataEntryViewCodec::decode(ClientMessage& message) {
  // One statement per field: the wire order is the order of the reads.
  serialization::pimpl::Data key = message.get<serialization::pimpl::Data>();
  serialization::pimpl::Data value = message.get<serialization::pimpl::Data>();
  // Filled in the order of encode's set calls: numbers[0] is the cost, numbers[3] the hits and
  // numbers[9] the ttl.
  int64_t numbers[10];
  for (int64_t& number : numbers) {
    number = message.get<int64_t>();
  }
  return map::DataEntryView(std::move(key), std::move(value), numbers[0], numbers[1], numbers[2], numbers[3],
                            numbers[4], numbers[5], numbers[6], numbers[7], numbers[8], numbers[9]);
}

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
