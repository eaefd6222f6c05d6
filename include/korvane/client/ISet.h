// ISet<E>: the typed front end of a distributed set; serializes the application's items and deserializes
// the answers.
#ifndef KORVANE_CLIENT_ISET_H_
#define KORVANE_CLIENT_ISET_H_

#include <string>
#include <vector>

#include "korvane/client/ItemListener.h"
#include "korvane/client/proxy/ISetImpl.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename T>
class RawPointerSet;
}

// A plain value handed out by KorvaneClient::getSet (sends nothing); it must not outlive its client. E is any
// type the serialization service writes and reads, default-constructible and copyable. The untyped
// operations of ISetImpl stay reachable through a reference to the base. Any number of threads may use one
// front end. Failures are those of every front end (KorvaneClient.h).
template <typename E>
class ISet : public proxy::ISetImpl {
 public:
  ISet(const std::string& instanceName, spi::ClientContext* context);
  ~ISet() override;

  // True when the item was new.
  bool add(const E& element);
  // True when the item was present.
  bool remove(const E& element);
  bool contains(const E& element);
  bool containsAll(const std::vector<E>& elements);
  // The bulk changes answer whether the set changed.
  bool addAll(const std::vector<E>& elements);
  bool removeAll(const std::vector<E>& elements);
  bool retainAll(const std::vector<E>& elements);
  // Copies of every item, in the member's order (a null item stays default-constructed).
  std::vector<E> toArray();

  // Registers `listener` (borrowed: it must stay alive until removeItemListener or the client's shut-down)
  // for this set's item events; items travel with the events only when `includeValue` is true. Returns the
  // registration id for ISetImpl::removeItemListener.
  std::string addItemListener(ItemListener<E>& listener, bool includeValue);

 private:
  friend class adaptor::RawPointerSet<E>;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/ISet-inl.h"

#endif  // KORVANE_CLIENT_ISET_H_
