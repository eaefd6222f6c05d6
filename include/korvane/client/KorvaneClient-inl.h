// Template definitions of KorvaneClient: the typed accessors of distributed objects.
#ifndef KORVANE_CLIENT_KORVANECLIENT_INL_H_
#define KORVANE_CLIENT_KORVANECLIENT_INL_H_

namespace korvane {
namespace client {

template <typename K, typename V>
IMap<K, V> KorvaneClient::getMap(const std::string& name) {
  return IMap<K, V>(name, &clientContext_);
}

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_KORVANECLIENT_INL_H_
