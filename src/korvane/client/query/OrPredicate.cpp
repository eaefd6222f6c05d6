// OrPredicate: its identified form (class 11).
#include "korvane/client/query/OrPredicate.h"

#include <utility>

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Collects predicates that it owns and writes them under class id 11 as a count followed by each
// one in the order added.
OrPredicate::OrPredicate() {}

OrPredicate::~OrPredicate() {}

// Takes ownership and returns this object, so calls can be chained.
OrPredicate& OrPredicate::add(std::unique_ptr<Predicate> predicate) {
  predicates_.push_back(std::move(predicate));
  return *this;
}

int OrPredicate::getFactoryId() const { return kPredicateFactoryId; }

int OrPredicate::getClassId() const { return 11; }

void OrPredicate::writeData(serialization::ObjectDataOutput& out) const {
  // The count goes first to mark how many objects follow; with no predicates the body is just 0.
  out.writeInt(static_cast<int>(predicates_.size()));
  for (const std::unique_ptr<Predicate>& predicate : predicates_) {
    out.writeObject<Predicate>(predicate.get());
  }
}

void OrPredicate::readData(serialization::ObjectDataInput&) { refuseReadData("OrPredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
