// ISetImpl: the untyped set proxy; every operation sends one set request with serialized items to the
// owner of the partition of the set's name.
#ifndef KORVANE_CLIENT_PROXY_ISETIMPL_H_
#define KORVANE_CLIENT_PROXY_ISETIMPL_H_

#include <string>
#include <vector>

#include "korvane/client/proxy/ProxyImpl.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace proxy {

// A plain value made locally (sends nothing); all items of a set live in the partition of its name, fixed at
// construction. Every call blocks the caller until the reply; failures reach the caller unchanged. Any
// number of threads may use one proxy. Destroying the value leaves the set in the cluster.
class ISetImpl : public ProxyImpl {
 public:
  // Service "kv:impl:setService". REQUIRES: the client's partition table is loaded (a started client).
  ISetImpl(const std::string& instanceName, spi::ClientContext* context);
  ~ISetImpl() override;

  int size();
  bool contains(const serialization::pimpl::Data& element);
  // Every item, in the member's order; the caller owns the blobs.
  std::vector<serialization::pimpl::Data> toArrayData();
  // True when the item was new.
  bool add(const serialization::pimpl::Data& element);
  // True when the item was present.
  bool remove(const serialization::pimpl::Data& element);
  bool containsAll(const std::vector<serialization::pimpl::Data>& elements);
  // The bulk changes answer whether the set changed.
  bool addAll(const std::vector<serialization::pimpl::Data>& elements);
  bool removeAll(const std::vector<serialization::pimpl::Data>& elements);
  bool retainAll(const std::vector<serialization::pimpl::Data>& elements);
  void clear();

  // Registers `handler` (taken over: the registration owns it) for the item events of this set on a random
  // member; returns the registration id.
  std::string addItemListener(impl::BaseEventHandler* handler, bool includeValue);
  // True when the registration existed and was removed.
  bool removeItemListener(const std::string& registrationId);

 private:
  int partitionId_;
};

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_ISETIMPL_H_
