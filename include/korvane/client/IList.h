// IList<E>: the typed front end of a distributed list; serializes the application's items and deserializes
// the answers.
#ifndef KORVANE_CLIENT_ILIST_H_
#define KORVANE_CLIENT_ILIST_H_

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/ItemListener.h"
#include "korvane/client/proxy/IListImpl.h"

namespace korvane {
namespace client {
namespace adaptor {
template <typename T>
class RawPointerList;
}

// A plain value handed out by KorvaneClient::getList (sends nothing); any number of front ends may name one
// list and compute the same partition. It must not outlive its client. E is any type the serialization
// service writes and reads, default-constructible and copyable. Every IListImpl operation is available
// unchanged beside the typed ones (size, clear, getData, subListData, the single-item Data forms,
// removeItemListener); the bulk Data forms through a reference to the base (a braced list of texts would
// otherwise also match a vector of blobs built from two pointers).
//
// Single results are shared pointers owned by the caller, empty when the member returned no item;
// collections are vectors of copies in list order (an item that deserializes to no object stays
// default-constructed). Indexes go to the member unchanged; an index out of range is the member's error (its
// exception class, as for every front end: KorvaneClient.h). Any number of threads may use one front end.
template <typename E>
class IList : public proxy::IListImpl {
 public:
  IList(const std::string& instanceName, spi::ClientContext* context);
  ~IList() override;

  using proxy::IListImpl::add;
  using proxy::IListImpl::contains;
  using proxy::IListImpl::indexOf;
  using proxy::IListImpl::lastIndexOf;
  using proxy::IListImpl::remove;

  // True when the item was added at the end.
  bool add(const E& element);
  void add(int index, const E& element);
  // The item at `index`.
  boost::shared_ptr<E> get(int index);
  // The previous item at `index`.
  boost::shared_ptr<E> set(int index, const E& element);
  // True when an equal item was removed (the first one).
  bool remove(const E& element);
  bool contains(const E& element);
  bool containsAll(const std::vector<E>& elements);
  // -1 when there is no equal item.
  int indexOf(const E& element);
  int lastIndexOf(const E& element);
  // The bulk changes return the member's answer (whether the list changed).
  bool addAll(const std::vector<E>& elements);
  bool addAll(int index, const std::vector<E>& elements);
  bool removeAll(const std::vector<E>& elements);
  bool retainAll(const std::vector<E>& elements);
  // Copies of the items from `fromIndex` (included) to `toIndex` (excluded).
  std::vector<E> subList(int fromIndex, int toIndex);
  // Copies of every item; element i is the list's item i.
  std::vector<E> toArray();

  // Registers `listener` (borrowed: it must stay alive until removeItemListener or the client's shut-down)
  // for this list's item events, which it gets on "kv.inListener"; items travel with the events only when
  // `includeValue` is true. Returns the registration id for removeItemListener.
  std::string addItemListener(ItemListener<E>& listener, bool includeValue);

 private:
  friend class adaptor::RawPointerList<E>;
};

}  // namespace client
}  // namespace korvane

#include "korvane/client/IList-inl.h"

#endif  // KORVANE_CLIENT_ILIST_H_
