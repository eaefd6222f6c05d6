// Template definitions of ClientMessage's typed fields; included by ClientMessage.h only.
#ifndef KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGE_INL_H_
#define KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGE_INL_H_

namespace korvane {
namespace client {
namespace protocol {

// Forwards each typed access to MessageField<T>, so the type argument alone selects the wire form
// at compile time. Writes deduce it from the value, while reads must name it and follow the order
// of the writes. The bodies need MessageField complete only when instantiated, so its header may
// be included after this one.
template <typename T>
void ClientMessage::set(const T& value) {
  MessageField<T>::write(*this, value);
}

template <typename T>
T ClientMessage::get() {
  return MessageField<T>::read(*this);
}

// Same read as get with std::unique_ptr<T> as its type.
template <typename T>
std::unique_ptr<T> ClientMessage::getNullable() {
  return MessageField<std::unique_ptr<T> >::read(*this);
}

template <typename T>
std::vector<T> ClientMessage::getArray() {
  return MessageField<std::vector<T> >::read(*this);
}

template <typename K, typename V>
std::vector<std::pair<K, V> > ClientMessage::getEntryArray() {
  return MessageField<std::vector<std::pair<K, V> > >::read(*this);
}

template <typename T>
int32_t ClientMessage::calculateDataSize(const T& value) {
  return MessageField<T>::size(value);
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROTOCOL_CLIENTMESSAGE_INL_H_
