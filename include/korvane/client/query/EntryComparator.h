// EntryComparator: the base of an application's ordering of map entries for paged queries.
#ifndef KORVANE_CLIENT_QUERY_ENTRYCOMPARATOR_H_
#define KORVANE_CLIENT_QUERY_ENTRYCOMPARATOR_H_

#include <utility>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/util/Comparator.h"

namespace korvane {
namespace client {
namespace query {

// An application derives from it and implements getFactoryId, getClassId, writeData and readData (it travels
// to the members inside the paging predicate, which must know the same class to order by it) and compare,
// which receives (key pointer, value pointer) pairs; either pointer may be null. The client sorts paged
// answers with it on the thread that runs the query.
template <typename K, typename V>
class EntryComparator : public serialization::IdentifiedDataSerializable,
                        public util::Comparator<std::pair<const K*, const V*> > {
 public:
  ~EntryComparator() override {}
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_ENTRYCOMPARATOR_H_
