// AndPredicate: its identified form (class 1).
#include "korvane/client/query/AndPredicate.h"

#include <utility>

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Collects predicates it owns and writes them out as one identified object. Writing is the
// supported direction, as readData hands over to refuseReadData.
AndPredicate::AndPredicate() {}

AndPredicate::~AndPredicate() {}

AndPredicate& AndPredicate::add(std::unique_ptr<Predicate> predicate) {
  predicates_.push_back(std::move(predicate));
  // Returning itself allows chained calls to add.
  return *this;
}

int AndPredicate::getFactoryId() const { return kPredicateFactoryId; }

int AndPredicate::getClassId() const { return 1; }

void AndPredicate::writeData(serialization::ObjectDataOutput& out) const {
  // The count goes first so a reader knows how many objects follow: two predicates give 2, then
  // both in insertion order.
  out.writeInt(static_cast<int>(predicates_.size()));
  for (const std::unique_ptr<Predicate>& predicate : predicates_) {
    out.writeObject<Predicate>(predicate.get());
  }
}

void AndPredicate::readData(serialization::ObjectDataInput&) { refuseReadData("AndPredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
