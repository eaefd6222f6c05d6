// MessageField<T>: the wire form of each field kind of a ClientMessage; included by ClientMessage.h only.
#ifndef KORVANE_CLIENT_PROTOCOL_MESSAGEFIELD_H_
#define KORVANE_CLIENT_PROTOCOL_MESSAGEFIELD_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace client {
class Address;
class Member;
namespace map {
class DataEntryView;
}
namespace impl {
class DistributedObjectInfo;
}
namespace serialization {
namespace pimpl {
class Data;
}
}  // namespace serialization
namespace protocol {
namespace codec {
class StackTraceElement;
}

class ClientMessage;

// Every kind has:
//   kMinSize                         the fewest bytes the kind takes on the wire (bounds list counts)
//   size(value)                      the bytes `value` takes
//   write(message, value)            stores it at the message's index
//   read(message)                    a new value from the message's index
// Wire forms, little-endian: bool 1 byte (1 or 0; any non-zero reads as true); integers their width;
// string int32 byte count + the bytes; Data int32 byte count + every byte of the blob (no buffer: count 0);
// nullable (a pointer to write, std::unique_ptr to read) uint8 1 when absent, else 0 + the value;
// list (std::vector) int32 count + the items; map (std::map) the list of its (key, value) pairs in key
// order; pair the first value, then the second; the structures as
// their codecs in codec/ write them.
#define KORVANE_MESSAGE_FIELD_(Type, minSize)                     \
  template <>                                                     \
  struct MessageField<Type> {                                     \
    static constexpr int32_t kMinSize = minSize;                  \
    static int32_t size(const Type& value);                       \
    static void write(ClientMessage& message, const Type& value); \
    static Type read(ClientMessage& message);                     \
  };

KORVANE_MESSAGE_FIELD_(bool, 1)
KORVANE_MESSAGE_FIELD_(uint8_t, 1)
KORVANE_MESSAGE_FIELD_(int8_t, 1)
KORVANE_MESSAGE_FIELD_(int16_t, 2)
KORVANE_MESSAGE_FIELD_(uint16_t, 2)
KORVANE_MESSAGE_FIELD_(int32_t, 4)
KORVANE_MESSAGE_FIELD_(uint32_t, 4)
KORVANE_MESSAGE_FIELD_(int64_t, 8)
KORVANE_MESSAGE_FIELD_(uint64_t, 8)
KORVANE_MESSAGE_FIELD_(std::string, 4)
KORVANE_MESSAGE_FIELD_(serialization::pimpl::Data, 4)
// host string, port int32
KORVANE_MESSAGE_FIELD_(Address, 8)
// address, uuid string, lite-member bool, attribute count int32 (+ key and value strings)
KORVANE_MESSAGE_FIELD_(Member, 17)
// key Data, value Data, ten int64
KORVANE_MESSAGE_FIELD_(map::DataEntryView, 88)
// service name string, object name string
KORVANE_MESSAGE_FIELD_(impl::DistributedObjectInfo, 8)
// declaring class string, method name string, file name nullable string, line number int32
KORVANE_MESSAGE_FIELD_(codec::StackTraceElement, 13)

#undef KORVANE_MESSAGE_FIELD_

// Nullable values to write: null writes the single byte 1.
template <typename T>
struct MessageField<const T*> {
  static constexpr int32_t kMinSize = 1;
  static int32_t size(const T* value);
  static void write(ClientMessage& message, const T* value);
};
template <typename T>
struct MessageField<T*> : MessageField<const T*> {};

// Nullable values to read (and to write back): empty when absent.
template <typename T>
struct MessageField<std::unique_ptr<T> > {
  static constexpr int32_t kMinSize = 1;
  static int32_t size(const std::unique_ptr<T>& value);
  static void write(ClientMessage& message, const std::unique_ptr<T>& value);
  static std::unique_ptr<T> read(ClientMessage& message);
};

template <typename T>
struct MessageField<std::vector<T> > {
  static constexpr int32_t kMinSize = 4;
  static int32_t size(const std::vector<T>& values);
  static void write(ClientMessage& message, const std::vector<T>& values);
  // The count is checked against the rest of the frame before anything is reserved.
  static std::vector<T> read(ClientMessage& message);
};

// Read straight into the map, without a list of pairs in between; of a repeated key the later value stays.
template <typename K, typename V>
struct MessageField<std::map<K, V> > {
  static constexpr int32_t kMinSize = 4;
  static int32_t size(const std::map<K, V>& values);
  static void write(ClientMessage& message, const std::map<K, V>& values);
  // The count is checked against the rest of the frame before anything is read.
  static std::map<K, V> read(ClientMessage& message);
};

template <typename K, typename V>
struct MessageField<std::pair<K, V> > {
  static constexpr int32_t kMinSize = MessageField<K>::kMinSize + MessageField<V>::kMinSize;
  static int32_t size(const std::pair<K, V>& value);
  static void write(ClientMessage& message, const std::pair<K, V>& value);
  static std::pair<K, V> read(ClientMessage& message);
};

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#include "korvane/client/protocol/MessageField-inl.h"

#endif  // KORVANE_CLIENT_PROTOCOL_MESSAGEFIELD_H_
