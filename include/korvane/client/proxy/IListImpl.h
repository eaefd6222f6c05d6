// IListImpl: the untyped list proxy; every operation sends one list request with serialized items to the
// owner of the partition of the list's name.
#ifndef KORVANE_CLIENT_PROXY_ILISTIMPL_H_
#define KORVANE_CLIENT_PROXY_ILISTIMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// A plain value made locally (sends nothing); all items of a list live in the partition of its name, fixed
// at construction. Every call blocks the caller until the reply; member errors (an index out of range among
// them) reach the caller as their own exception classes. Indexes go to the member unchanged: the proxy
// checks none. Any number of threads may use one proxy. Destroying the value leaves the list in the cluster.
class IListImpl : public ProxyImpl {
 public:
  // Service "kv:impl:listService". REQUIRES: the client's partition table is loaded (a started client).
  IListImpl(const std::string& instanceName, spi::ClientContext* context);
  ~IListImpl() override;

  int size();
  bool contains(const serialization::pimpl::Data& element);
  bool containsAll(const std::vector<serialization::pimpl::Data>& elements);
  // True when the item was added (at the end).
  bool add(const serialization::pimpl::Data& element);
  // Inserts at `index`; returns once the member has answered.
  void add(int index, const serialization::pimpl::Data& element);
  // True when an equal item was removed (the first one).
  bool remove(const serialization::pimpl::Data& element);
  // The bulk changes return the member's answer (whether the list changed).
  bool addAll(const std::vector<serialization::pimpl::Data>& elements);
  bool addAll(int index, const std::vector<serialization::pimpl::Data>& elements);
  bool removeAll(const std::vector<serialization::pimpl::Data>& elements);
  bool retainAll(const std::vector<serialization::pimpl::Data>& elements);
  void clear();
  // The member's index of the first / last equal item (-1 when there is none).
  int indexOf(const serialization::pimpl::Data& element);
  int lastIndexOf(const serialization::pimpl::Data& element);
  // The item at `index`, owned by the caller; empty when the member returned none.
  std::unique_ptr<serialization::pimpl::Data> getData(int index);
  // Replaces the item at `index`; the previous item, owned by the caller (empty when none came back).
  std::unique_ptr<serialization::pimpl::Data> setData(int index, const serialization::pimpl::Data& element);
  // Removes the item at `index`; the removed item, owned by the caller (empty when none came back).
  std::unique_ptr<serialization::pimpl::Data> removeData(int index);
  // The items from `fromIndex` (included) to `toIndex` (excluded), in the member's order.
  std::vector<serialization::pimpl::Data> subListData(int fromIndex, int toIndex);
  // Every item, in list order.
  std::vector<serialization::pimpl::Data> toArrayData();

  // Registers `handler` (taken over: the registration owns it; it must derive from
  // ListAddListenerCodec::AbstractEventHandler) for this list's item events on a random member; returns
  // the registration id.
  std::string addItemListener(impl::BaseEventHandler* handler, bool includeValue);
  // True when the registration existed and was removed; an unknown id sends nothing.
  bool removeItemListener(const std::string& registrationId);

 private:
  int partitionId_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_ILISTIMPL_H_
