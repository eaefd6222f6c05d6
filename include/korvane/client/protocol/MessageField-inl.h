// Template definitions of MessageField (nullable, list and pair forms); included by MessageField.h only.
#ifndef KORVANE_CLIENT_PROTOCOL_MESSAGEFIELD_INL_H_
#define KORVANE_CLIENT_PROTOCOL_MESSAGEFIELD_INL_H_

namespace korvane {
namespace client {
namespace protocol {

// Builds the wire form of nullable, list, map and pair fields out of the forms of their element
// types, so nested kinds resolve through further MessageField specialisations. For each kind, size
// adds up the same parts that write stores, and the two must change together. The read functions
// consume those parts in the same order, each leaving the message's index where the next field
// begins.
template <typename T>
int32_t MessageField<const T*>::size(const T* value) {
  return value == nullptr ? 1 : 1 + MessageField<T>::size(*value);
}

template <typename T>
void MessageField<const T*>::write(ClientMessage& message, const T* value) {
  // Covers the flag byte only; a present value is left to its own kind's write.
  message.checkWrite(1);
  if (value == nullptr) {
    message.writeUint8(1);
  } else {
    message.writeUint8(0);
    MessageField<T>::write(message, *value);
  }
}

template <typename T>
int32_t MessageField<std::unique_ptr<T> >::size(const std::unique_ptr<T>& value) {
  // Borrows the raw pointer, so owned and plain nullable values share one wire form.
  return MessageField<const T*>::size(value.get());
}

template <typename T>
void MessageField<std::unique_ptr<T> >::write(ClientMessage& message, const std::unique_ptr<T>& value) {
  MessageField<const T*>::write(message, value.get());
}

template <typename T>
std::unique_ptr<T> MessageField<std::unique_ptr<T> >::read(ClientMessage& message) {
  message.checkRead(1, "is-null flag");
  // Any non-zero flag means absent, and nothing after the flag is consumed then.
  if (message.readUint8() != 0) {
    return std::unique_ptr<T>();
  }
  return std::unique_ptr<T>(new T(MessageField<T>::read(message)));
}

template <typename T>
int32_t MessageField<std::vector<T> >::size(const std::vector<T>& values) {
  // The 4 is the count, present even for an empty list; three int32 items give 4 + 12 = 16.
  int32_t total = 4;
  for (const T& value : values) {
    total += MessageField<T>::size(value);
  }
  return total;
}

template <typename T>
void MessageField<std::vector<T> >::write(ClientMessage& message, const std::vector<T>& values) {
  MessageField<int32_t>::write(message, static_cast<int32_t>(values.size()));
  for (const T& value : values) {
    MessageField<T>::write(message, value);
  }
}

template <typename T>
std::vector<T> MessageField<std::vector<T> >::read(ClientMessage& message) {
  // Passing the item's smallest size lets the count be bounded by the bytes left, before reserve
  // allocates for it.
  const int32_t count = message.readCount(MessageField<T>::kMinSize, "list");
  std::vector<T> values;
  values.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    values.push_back(MessageField<T>::read(message));
  }
  return values;
}

template <typename K, typename V>
int32_t MessageField<std::map<K, V> >::size(const std::map<K, V>& values) {
  // Two int32 to int64 entries take 4 + 2 * (4 + 8) = 28 bytes.
  int32_t total = 4;
  for (const auto& entry : values) {
    total += MessageField<K>::size(entry.first) + MessageField<V>::size(entry.second);
  }
  return total;
}

template <typename K, typename V>
void MessageField<std::map<K, V> >::write(ClientMessage& message, const std::map<K, V>& values) {
  MessageField<int32_t>::write(message, static_cast<int32_t>(values.size()));
  // Iteration follows the map's key order, which the end hint in read relies on for speed.
  for (const auto& entry : values) {
    MessageField<K>::write(message, entry.first);
    MessageField<V>::write(message, entry.second);
  }
}

template <typename K, typename V>
std::map<K, V> MessageField<std::map<K, V> >::read(ClientMessage& message) {
  // Each entry is bounded as a pair, the smallest key plus the smallest value.
  const int32_t count = message.readCount(MessageField<std::pair<K, V> >::kMinSize, "list");
  std::map<K, V> values;
  for (int32_t i = 0; i < count; ++i) {
    // Key and value are read in separate statements because the evaluation order of call arguments
    // is unspecified.
    K key = MessageField<K>::read(message);
    V value = MessageField<V>::read(message);
    // Pairs come in key order: each goes in at the end without a search.
    values.insert_or_assign(values.end(), std::move(key), std::move(value));
  }
  return values;
}

template <typename K, typename V>
int32_t MessageField<std::pair<K, V> >::size(const std::pair<K, V>& value) {
  return MessageField<K>::size(value.first) + MessageField<V>::size(value.second);
}

template <typename K, typename V>
void MessageField<std::pair<K, V> >::write(ClientMessage& message, const std::pair<K, V>& value) {
  MessageField<K>::write(message, value.first);
  MessageField<V>::write(message, value.second);
}

template <typename K, typename V>
std::pair<K, V> MessageField<std::pair<K, V> >::read(ClientMessage& message) {
  // Two statements: the first value is read before the second.
  K first = MessageField<K>::read(message);
  V second = MessageField<V>::read(message);
  // Moving lets move-only parts, such as a std::unique_ptr, be returned in a pair.
  return std::pair<K, V>(std::move(first), std::move(second));
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_MESSAGEFIELD_INL_H_
