// DataEntryViewCodec: a map entry view inside a client message: key and value blobs, then ten int64.
#ifndef KORVANE_CLIENT_PROTOCOL_CODEC_DATAENTRYVIEWCODEC_H_
#define KORVANE_CLIENT_PROTOCOL_CODEC_DATAENTRYVIEWCODEC_H_

#include <cstdint>

#include "korvane/client/map/DataEntryView.h"

namespace korvane {
namespace client {
namespace protocol {
class ClientMessage;
namespace codec {

// The numbers in order: cost, creation time, expiration time, hits, last access time, last stored time,
// last update time, version, eviction criteria number, time to live. Each operation works at the index.
class DataEntryViewCodec {
 public:
  // 4 + key blob + 4 + value blob + 80.
  static int32_t calculateDataSize(const map::DataEntryView& view);
  static void encode(const map::DataEntryView& view, ClientMessage& message);
  // IllegalArgumentException for a blob of 1 to 7 bytes; IOException when the view runs past the frame.
  static map::DataEntryView decode(ClientMessage& message);
};

}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CODEC_DATAENTRYVIEWCODEC_H_
