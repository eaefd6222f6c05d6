// Template definitions of KorvaneClient: the typed accessors of distributed objects.
#ifndef KORVANE_CLIENT_KORVANECLIENT_INL_H_
#define KORVANE_CLIENT_KORVANECLIENT_INL_H_

#include "korvane/client/proxy/RingbufferImpl.h"
#include "korvane/client/topic/impl/reliable/ReliableTopicMessage.h"

namespace korvane {
namespace client {

// Builds the typed front ends, each from the caller's name and the address of the client's own
// clientContext_. That shared pointer is why a front end must not outlive the client. Maps,
// multimaps, queues, sets and lists come back as values, ringbuffers and reliable topics behind a
// shared_ptr to a new object.
template <typename K, typename V>
IMap<K, V> KorvaneClient::getMap(const std::string& name) {
  return IMap<K, V>(name, &clientContext_);
}

template <typename K, typename V>
MultiMap<K, V> KorvaneClient::getMultiMap(const std::string& name) {
  return MultiMap<K, V>(name, &clientContext_);
}

template <typename E>
IQueue<E> KorvaneClient::getQueue(const std::string& name) {
  return IQueue<E>(name, &clientContext_);
}

template <typename E>
ISet<E> KorvaneClient::getSet(const std::string& name) {
  return ISet<E>(name, &clientContext_);
}

template <typename E>
IList<E> KorvaneClient::getList(const std::string& name) {
  return IList<E>(name, &clientContext_);
}

template <typename E>
boost::shared_ptr<Ringbuffer<E> > KorvaneClient::getRingbuffer(const std::string& name) {
  return boost::shared_ptr<Ringbuffer<E> >(new proxy::RingbufferImpl<E>(name, &clientContext_));
}

template <typename E>
boost::shared_ptr<ReliableTopic<E> > KorvaneClient::getReliableTopic(const std::string& name) {
  // The topic keeps the plain name while its ringbuffer gets the prefixed one: "orders" is stored
  // in "_kv_rb_orders". The ringbuffer's element type is ReliableTopicMessage, not E, whatever the
  // topic carries.
  boost::shared_ptr<Ringbuffer<topic::impl::reliable::ReliableTopicMessage> > ringbuffer(
      new proxy::RingbufferImpl<topic::impl::reliable::ReliableTopicMessage>(topicRingbufferPrefix_ + name,
                                                                             &clientContext_));
  return boost::shared_ptr<ReliableTopic<E> >(new ReliableTopic<E>(name, &clientContext_, ringbuffer));
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_KORVANECLIENT_INL_H_
